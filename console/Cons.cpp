#include "console/Cons.h"

#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

#include <QFileInfo>

#include <memory>
#include <thread>

namespace {

constexpr int kPollMs = 150;
constexpr int kMaxRows = 200;

// The program's one terminal: made on the first Run, kept for the program's life and
// shared by every runner.
std::unique_ptr<Terminal> &Console() {
  static std::unique_ptr<Terminal> console;
  return console;
}

// The helper that lends the terminal its first process. It ends by itself and is reaped
// here so it never lingers as a zombie.
Process &SleepProcess() {
  static Process sleeper;
  return sleeper;
}

// Tools are named as the program folder holds them, without regard to letter case.
std::vector<std::string> ResolveProgram(std::vector<std::string> args) {
  if (args.empty() || args[0].find('/') == std::string::npos)
    return args;
  const QString program = AnsiToUnicode(args[0]);
  if (!FileExists(program)) {
    const QFileInfo info(program);
    const QString found = FindFileNoCase(info.path(), info.fileName());
    if (!found.isEmpty())
      args[0] = UnicodeToAnsi(found);
  }
  return args;
}

} // namespace

TCons::TCons(const TEnvironment &Env) : env_(Env) {}

TCons::~TCons() = default;

// Show is accepted for the callers' sake: the terminal is never visible.
void TCons::PrepareConsole(bool /*Show*/) {
  auto terminal = std::make_unique<Terminal>(BufferWidth, BufferHeight);
  if (!terminal->IsOpen())
    return; // nothing is reported; the tools run without a screen and Lines stays empty
  Console() = std::move(terminal);
  const QString sleepPath = FindFileNoCase(ProgramFolder(), QStringLiteral("sleep.exe"));
  if (sleepPath.isEmpty() || !FileExists(sleepPath))
    return;
  Process::Options options;
  options.controllingTerminal = false; // the tools take the terminal as their own
  const std::vector<std::string> args =
      SplitCommandLine(UnicodeToAnsi(QStringLiteral("\"%1\" 5000").arg(sleepPath)));
  if (SleepProcess().Start(args, Console().get(), options))
    SleepProcess().Wait(500);
}

void TCons::ClearConsole() {
  if (Console())
    Console()->Clear();
}

void TCons::ReadConsoleLines() {
  Lines.clear();
  const Terminal *terminal = Console().get();
  if (!terminal || !reading_)
    return;
  int lastText = 0;
  const int rows = std::min(terminal->Rows(), kMaxRows);
  for (int row = 0; row < rows; ++row) {
    QString text = AnsiToUnicode(terminal->Row(row));
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32)
      --end;
    text.truncate(end);
    if (!text.isEmpty())
      lastText = row;
    Lines.append(text);
  }
  while (Lines.size() > lastText + 1)
    Lines.removeLast();
}

bool TCons::Run(const QString &Title, const QString &CommandLine, bool Show,
                const QString &WorkDir) {
  if (Console())
    ClearConsole();
  else
    PrepareConsole(Show);
  if (SleepProcess().Pid() > 0)
    SleepProcess().Running(); // reaps it once it has ended

  Terminal *terminal = Console().get();
  if (terminal)
    terminal->Resize(BufferWidth, BufferHeight); // a refused size is ignored

  Process::Options options;
  if (WorkDir != QLatin1String("0"))
    options.workDir = UnicodeToAnsi(WorkDir);
  ExitCode = -1;
  Process process;
  if (!process.Start(ResolveProgram(SplitCommandLine(UnicodeToAnsi(CommandLine))), terminal,
                     options)) {
    reading_ = false;
    return false;
  }

  reading_ = true;
  // A handler that throws leaves through here: the tool dies with the process object and
  // the runner is idle again.
  struct ReadingGuard {
    bool &Reading;
    ~ReadingGuard() { Reading = false; }
  } guard{reading_};
  if (terminal)
    terminal->SetTitle(UnicodeToAnsi(Title));
  env_.Pump();
  bool running = true;
  while (running) {
    if (reading_)
      ReadConsoleLines();
    Raise(OnRead, this);
    process.Wait(kPollMs);
    env_.Pump();
    if (Abort)
      process.KillGroup();
    running = process.Running();
  }
  ExitCode = process.ExitCode();
  ReadConsoleLines();
  Raise(OnRead, this);
  env_.Pump();
  return true;
}
