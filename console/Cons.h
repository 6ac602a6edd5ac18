#pragma once
// Runs one outside tool at a time in the program's one terminal and hands the
// terminal's rows to its owner on every poll.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/Environment.h"
#include "platform/Event.h"

class TCons : public TObject {
public:
  // Env outlives the runner; its pump is called once after a start, once per poll and once
  // after the end.
  explicit TCons(const TEnvironment &Env);
  ~TCons() override;
  TCons(const TCons &) = delete;
  TCons &operator=(const TCons &) = delete;

  // True when the tool was started and has ended (also when stopped through Abort);
  // false when it could not be started. WorkDir "0" means the current folder.
  bool Run(const QString &Title, const QString &CommandLine, bool Show, const QString &WorkDir);

  bool Abort = false;
  // How the last tool ended once Run has returned: 0-255, 128 + signal number when it was
  // killed (also through Abort); -1 when it could not be started.
  int ExitCode = -1;
  int BufferWidth = 265;
  int BufferHeight = 200;
  TNotifyEvent OnRead;
  QStringList Lines;

private:
  void PrepareConsole(bool Show);
  void ClearConsole();
  void ReadConsoleLines();

  const TEnvironment &env_;
  bool reading_ = false; // from a successful start until Run returns
};
