#pragma once
// Runs an outside tool in a terminal of its environment's and hands the terminal's rows to its
// owner on every poll. Run waits for the tool; an owner with several tools at work at once
// drives the same steps itself (Start, then Read, WaitAny and Check each poll, then Finish).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Environment.h"
#include "platform/Event.h"

class Process;
class Terminal;

class TCons : public TObject {
public:
  // Env outlives the runner: it lends the runner a terminal for each tool, and its pump is
  // called once after a start, once per poll and once after the end.
  explicit TCons(const TEnvironment &Env);
  ~TCons() override;
  TCons(const TCons &) = delete;
  TCons &operator=(const TCons &) = delete;

  // True when the tool was started and has ended (also when stopped through Abort);
  // false when it could not be started. WorkDir "0" means the current folder.
  bool Run(const QString &Title, const QString &CommandLine, bool Show, const QString &WorkDir);

  // Run's steps. Start: false when the tool could not be started (the runner stays idle).
  bool Start(const QString &Title, const QString &CommandLine, bool Show, const QString &WorkDir);
  // The rest of Run after a successful Start: polls until the tool has ended.
  void Complete();
  // A poll's first half: the screen into Lines, then OnRead.
  void Read();
  // A poll's second half, after the wait: a set Abort kills the tool. True while it runs.
  bool Check();
  // Sets Abort and sends the tool its end at once, without waiting for it: Check then finds
  // it gone. Several runners stopped this way end together, not one after the other.
  void Stop();
  // Once Check has said the tool ended: its exit code, the last read and OnRead.
  void Finish();
  // From a successful Start until Finish.
  bool Busy() const { return process_ != nullptr; }
  // Waits up to Ms until a tool of any of the busy runners has ended, feeding every screen.
  static void WaitAny(const std::vector<TCons *> &Runners, int Ms);

  bool Abort = false;
  // How the last tool ended once Run has returned: 0-255, 128 + signal number when it was
  // killed (also through Abort); -1 when it could not be started.
  int ExitCode = -1;
  // The signal that killed the last tool (through Abort too), 0 when it exited by itself.
  int Signal = 0;
  int BufferWidth = 265;
  int BufferHeight = 200;
  TNotifyEvent OnRead;
  QStringList Lines;

private:
  Terminal *PrepareConsole(bool Show);
  void ClearConsole();
  void ReadConsoleLines();
  void Release();

  const TEnvironment &env_;
  bool reading_ = false;               // from a successful start until Finish
  std::unique_ptr<Process> process_;   // the tool at work
  std::unique_ptr<Terminal> terminal_; // lent by env_'s terminals while a tool runs
};
