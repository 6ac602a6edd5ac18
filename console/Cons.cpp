#include "console/Cons.h"

#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

#include <QFileInfo>

namespace {

constexpr int PollMs = 150;
constexpr int MaxRows = 200;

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

TCons::~TCons() { Release(); }

// Show is accepted for the callers' sake: the terminal is never visible.
Terminal *TCons::PrepareConsole(bool /*Show*/) {
  auto terminal = std::make_unique<Terminal>(BufferWidth, BufferHeight);
  if (!terminal->IsOpen())
    return nullptr; // nothing is reported; the tools run without a screen and Lines stays empty
  terminal_ = std::move(terminal);
  TerminalPool &terminals = env_.Terminals();
  if (!terminals.TakeSleeperTurn())
    return terminal_.get();
  const QString sleepPath = env_.ToolPath(QStringLiteral("sleep.exe"));
  if (!FileExists(sleepPath))
    return terminal_.get();
  Process::Options options;
  options.ControllingTerminal = false; // the tools take the terminal as their own
  const std::vector<std::string> args =
      SplitCommandLine(UnicodeToAnsi(QStringLiteral("\"%1\" 5000").arg(sleepPath)));
  // The terminal is the environment's the moment it is open, so there is nothing to wait for.
  terminals.StartSleeper(args, terminal_.get(), options);
  return terminal_.get();
}

void TCons::ClearConsole() {
  if (terminal_)
    terminal_->Clear();
}

void TCons::ReadConsoleLines() {
  Lines.clear();
  const Terminal *terminal = terminal_.get();
  if (!terminal || !reading_)
    return;
  int lastText = 0;
  const int rows = std::min(terminal->Rows(), MaxRows);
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

// The tool dies with its process object; the terminal goes back to the environment's.
void TCons::Release() {
  process_.reset();
  reading_ = false;
  if (terminal_)
    env_.Terminals().Give(std::move(terminal_));
}

bool TCons::Start(const QString &Title, const QString &CommandLine, bool Show,
                  const QString &WorkDir) {
  Release();
  terminal_ = env_.Terminals().Take();
  if (terminal_)
    ClearConsole();
  else
    PrepareConsole(Show);
  env_.Terminals().ReapSleeper();

  Terminal *terminal = terminal_.get();
  if (terminal)
    terminal->Resize(BufferWidth, BufferHeight); // a refused size is ignored

  Process::Options options;
  if (WorkDir != QLatin1String("0"))
    options.WorkDir = UnicodeToAnsi(WorkDir);
  ExitCode = -1;
  Signal = 0;
  auto process = std::make_unique<Process>();
  if (!process->Start(ResolveProgram(SplitCommandLine(UnicodeToAnsi(CommandLine))), terminal,
                      options)) {
    Release();
    return false;
  }
  process_ = std::move(process);
  reading_ = true;
  if (terminal)
    terminal->SetTitle(UnicodeToAnsi(Title));
  return true;
}

void TCons::Read() {
  if (reading_)
    ReadConsoleLines();
  Raise(OnRead, this);
}

bool TCons::Check() {
  if (!process_)
    return false;
  if (Abort)
    process_->KillGroup();
  return process_->Running();
}

void TCons::Stop() {
  Abort = true;
  if (process_)
    process_->SignalKill();
}

void TCons::Finish() {
  if (!process_)
    return;
  ExitCode = process_->ExitCode();
  Signal = process_->Signal();
  // A handler that throws leaves through here: the runner is idle again all the same.
  struct ReleaseGuard {
    TCons &Runner;
    ~ReleaseGuard() { Runner.Release(); }
  } guard{*this};
  ReadConsoleLines();
  Raise(OnRead, this);
}

void TCons::WaitAny(const std::vector<TCons *> &Runners, int Ms) {
  std::vector<Process *> processes;
  for (TCons *runner : Runners)
    if (runner->process_)
      processes.push_back(runner->process_.get());
  Process::WaitAny(processes, Ms);
}

void TCons::Complete() {
  if (!process_)
    return;
  // A handler that throws leaves through here: the tool dies and the runner is idle again.
  struct ReleaseGuard {
    TCons &Runner;
    ~ReleaseGuard() { Runner.Release(); }
  } guard{*this};
  env_.Pump();
  bool running = true;
  while (running) {
    Read();
    WaitAny({this}, PollMs);
    env_.Pump();
    running = Check();
  }
  Finish();
  env_.Pump();
}

bool TCons::Run(const QString &Title, const QString &CommandLine, bool Show,
                const QString &WorkDir) {
  if (!Start(Title, CommandLine, Show, WorkDir))
    return false;
  Complete();
  return true;
}
