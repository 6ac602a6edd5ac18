#include "ToolTrap.h"

#include "Processes.h"
#include "WaitFor.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr long Options =
    PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC | PTRACE_O_TRACESYSGOOD;

bool StartedAs(pid_t pid, const std::string &name) {
  const std::vector<std::string> args = CommandLineOf(pid);
  return !args.empty() && std::filesystem::path(args[0]).filename() == name;
}

// A stop that carries a signal for the process, not one of the tracer's own.
int DeliveredSignal(int status) {
  const int signal = WSTOPSIG(status);
  return (status >> 16) == 0 && signal != (SIGTRAP | 0x80) ? signal : 0;
}

} // namespace

ToolTrap::ToolTrap(pid_t program) : program_(program) {
  // Stopped before its exec, it can have started nothing yet: a program followed only once it
  // runs may have started its first tools while this process waited for the processor.
  int status = 0;
  const bool stopped =
      WaitFor([&] { return ::waitpid(program, &status, WNOHANG | WUNTRACED) == program; }, 10000);
  if (!stopped || !WIFSTOPPED(status))
    return;
  if (::ptrace(PTRACE_SEIZE, program, nullptr, Options) == 0)
    traced_[program] = Role::Program;
  ::kill(program, SIGCONT);
}

pid_t ToolTrap::HoldWhen(const std::string &name, const std::function<bool(pid_t)> &moment,
                         int ms) {
  return HoldWhen(name, std::function<Look(pid_t)>([&](pid_t pid) {
                    return moment(pid) ? Look::Hold : Look::Wait;
                  }),
                  ms);
}

pid_t ToolTrap::HoldWhen(const std::string &name, const std::function<Look(pid_t)> &moment,
                         int ms) {
  if (held_ > 0)
    return -1;
  WaitFor(
      [&] {
        // Every stop that is there, without a pause between: a tool may stop at each of
        // thousands of system calls.
        for (bool stopped = true; stopped && held_ < 0;) {
          stopped = false;
          const std::map<pid_t, Role> now = traced_;
          for (const auto &[pid, role] : now) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG | __WALL) != pid)
              continue;
            stopped = true;
            if (Handle(pid, status, name, moment)) {
              held_ = pid;
              break;
            }
          }
        }
        // A look from outside as well: a tool's main thread may only wait while its other
        // threads, which the trap does not follow, do the work.
        const std::map<pid_t, Role> now = traced_;
        for (const auto &[pid, role] : now) {
          if (held_ >= 0 || role != Role::Tool)
            continue;
          const Look look = moment(pid);
          if (look == Look::Hold)
            HoldNow(pid);
          else if (look == Look::LetGo)
            LetGo(pid);
        }
        return held_ > 0 || traced_.empty();
      },
      ms);
  return held_;
}

bool ToolTrap::Handle(pid_t pid, int status, const std::string &name,
                      const std::function<Look(pid_t)> &moment) {
  if (!WIFSTOPPED(status)) {
    traced_.erase(pid);
    return false;
  }
  Role &role = traced_[pid];
  const int event = status >> 16;
  if (event == PTRACE_EVENT_EXEC && role == Role::Starting) {
    if (!StartedAs(pid, name)) {
      ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      traced_.erase(pid);
      return false;
    }
    role = Role::Tool;
  } else if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
    unsigned long child = 0;
    if (::ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child) == 0)
      traced_.try_emplace(static_cast<pid_t>(child), Role::Starting);
  } else if (role == Role::Tool && WSTOPSIG(status) == (SIGTRAP | 0x80)) {
    const Look look = moment(pid);
    if (look == Look::Hold)
      return true;
    if (look == Look::LetGo) {
      ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      traced_.erase(pid);
      return false;
    }
  }
  const auto signal = static_cast<long>(DeliveredSignal(status));
  ::ptrace(role == Role::Tool ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr,
           reinterpret_cast<void *>(signal));
  return false;
}

void ToolTrap::HoldNow(pid_t pid) {
  if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
    return;
  int status = 0;
  while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status))
    held_ = pid;
  else
    traced_.erase(pid);
}

void ToolTrap::LetGo(pid_t pid) {
  if (::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status))
      ::ptrace(PTRACE_DETACH, pid, nullptr,
               reinterpret_cast<void *>(static_cast<long>(DeliveredSignal(status))));
  }
  traced_.erase(pid);
}

void ToolTrap::Release() {
  // The others first: a program that ends while traced could not look at itself as the
  // sanitizers' leak check does.
  std::vector<pid_t> others;
  for (const auto &entry : traced_)
    if (entry.first != held_)
      others.push_back(entry.first);
  while (!others.empty()) {
    const pid_t pid = others.back();
    others.pop_back();
    ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status))
      continue;
    // One started just now is traced too, until it is let go as well.
    unsigned long child = 0;
    const int event = status >> 16;
    if ((event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) &&
        ::ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child) == 0 &&
        !traced_.count(static_cast<pid_t>(child)))
      others.push_back(static_cast<pid_t>(child));
    ::ptrace(PTRACE_DETACH, pid, nullptr,
             reinterpret_cast<void *>(static_cast<long>(DeliveredSignal(status))));
  }
  // A held tool that was killed no longer stands still: its end goes to its parent once
  // the trap has seen it.
  if (held_ > 0 && ::ptrace(PTRACE_DETACH, held_, nullptr, nullptr) != 0) {
    int status = 0;
    while (::waitpid(held_, &status, __WALL) < 0 && errno == EINTR) {
    }
  }
  traced_.clear();
  held_ = -1;
}
