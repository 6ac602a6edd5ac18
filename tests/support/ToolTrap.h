#pragma once
// A program the test started, followed through ptrace into every tool it starts, so that a
// tool is caught at a moment of its work however fast it does that work: the test names the
// tool and the moment, the trap looks at each of the tool's system calls, while it stands
// still, and holds it there. Every other process goes on untraced from its exec.
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts argv as StartProgram (RunProgram.h) does, with standard error into logFile too, but
// the child stops (SIGSTOP) just before its exec: a trap follows it from its first instruction,
// before it can have started anything.
pid_t StartProgramStopped(const std::vector<std::string> &argv, const std::string &logFile,
                          const std::vector<std::string> &environment = {});

class ToolTrap {
public:
  // What a look at a tool finds: not yet its moment, its moment, or never the tool sought,
  // which then goes on untraced (a process that ends traced cannot look at itself as the
  // sanitizers' leak check does).
  enum class Look { Wait, Hold, LetGo };
  // Follows program, a child of this process started by StartProgramStopped.
  explicit ToolTrap(pid_t program);
  ~ToolTrap() { Release(); }
  ToolTrap(const ToolTrap &) = delete;
  ToolTrap &operator=(const ToolTrap &) = delete;

  bool Following() const { return traced_.count(program_) != 0; }
  // Lets the followed processes run until the tool started as name (its file's name) makes
  // moment(pid) true at one of its system calls or at a look from outside; answers its pid, held
  // stopped until Release, or -1 when that did not come within ms.
  pid_t HoldWhen(const std::string &name, const std::function<bool(pid_t)> &moment, int ms);
  // The same, where a look may also let a tool go for good.
  pid_t HoldWhen(const std::string &name, const std::function<Look(pid_t)> &moment, int ms);
  // Lets every followed process go on untraced. A held tool the test has killed meanwhile is
  // given back to its parent dead, so that the parent sees it end.
  void Release();

private:
  enum class Role { Program, Starting, Tool };
  // Handles one stop or end of pid; answers whether pid is the tool at its moment.
  bool Handle(pid_t pid, int status, const std::string &name,
              const std::function<Look(pid_t)> &moment);
  // Stops pid where it is and holds it, or forgets it when it has ended.
  void HoldNow(pid_t pid);
  // Stops pid where it is and lets it go on untraced.
  void LetGo(pid_t pid);

  pid_t program_;
  std::map<pid_t, Role> traced_;
  pid_t held_ = -1;
};
