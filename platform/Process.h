#pragma once
// One outside tool, started directly from its arguments (never through a shell), in a
// session and process group of its own, with a terminal as its controlling terminal.
#include <string>
#include <sys/types.h>
#include <vector>

class Terminal;

class Process {
public:
  Process() = default;
  // A tool still running is killed with its group.
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  struct Options {
    std::string WorkDir;             // empty: the current folder
    bool ControllingTerminal = true; // false: the terminal only as the standard streams
  };

  // argv[0] is the program: a path, or a bare name looked up in PATH. Without a terminal
  // (or a closed one) the standard streams go to /dev/null. False, with the reason in
  // Error(), when the program could not be started (missing, not executable, bad folder).
  bool Start(const std::vector<std::string> &argv, Terminal *terminal, const Options &options);
  bool Start(const std::vector<std::string> &argv, Terminal *terminal) {
    return Start(argv, terminal, Options());
  }

  // Waits up to ms for the end, feeding the terminal's output into its screen meanwhile so
  // the tool never blocks on a full terminal. True when the process has ended.
  bool Wait(int ms);
  // The same for several processes at once: returns as soon as any of them has ended (true),
  // or after ms (false), feeding every terminal meanwhile.
  static bool WaitAny(const std::vector<Process *> &processes, int ms);
  // Looks without waiting; true while the process has not ended.
  bool Running();
  // Kills the whole process group with SIGKILL and reaps the process.
  void KillGroup();
  // Sends the group SIGKILL without waiting for its end, so that several die at once.
  void SignalKill();

  pid_t Pid() const { return pid_; }
  // The exit code once ended: 0-255, or 128 + signal number; -1 while running or never started.
  int ExitCode() const { return exitCode_; }
  // The signal that ended it, 0 when it exited (or has not ended).
  int Signal() const { return signal_; }
  const std::string &Error() const { return error_; }

private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  bool running_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
  int pidFd_ = -1;
  Terminal *terminal_ = nullptr;
  std::string error_;
};
