#include "platform/Process.h"

#include "platform/Terminal.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string FindInPath(const std::string &name) {
  const char *path = ::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    const std::string candidate =
        (end > start ? folders.substr(start, end - start) : ".") + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// The character set the caller's locale names, as the C library picks it: LC_ALL, then
// LC_CTYPE, then LANG, the first one set and not empty.
bool CallerHasUtf8Locale() {
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = ::getenv(name);
    if (value == nullptr || *value == '\0')
      continue;
    std::string lower(value);
    for (char &c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// Tools lay out their progress for the terminal they see, so they are told its size. Without
// a UTF-8 locale they would turn names and tags into question marks.
std::vector<std::string> ChildEnvironment(const Terminal *terminal) {
  const bool utf8 = CallerHasUtf8Locale();
  std::vector<std::string> env;
  for (char **entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("TERM=") || text.starts_with("COLUMNS=") || text.starts_with("LINES="))
      continue;
    if (!utf8 && (text.starts_with("LC_ALL=") || text.starts_with("LANG=")))
      continue;
    env.emplace_back(text);
  }
  if (!utf8) {
    env.emplace_back("LC_ALL=C.UTF-8");
    env.emplace_back("LANG=C.UTF-8");
  }
  if (terminal && terminal->IsOpen()) {
    env.emplace_back("TERM=xterm");
    env.push_back("COLUMNS=" + std::to_string(terminal->Columns()));
    env.push_back("LINES=" + std::to_string(terminal->Rows()));
  } else {
    env.emplace_back("TERM=dumb");
  }
  return env;
}

std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (std::string &text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec only async-signal-safe calls: the parent may have threads.
[[noreturn]] void ChildFail(int reportFd, int step) {
  const int codes[2] = {step, errno};
  while (::write(reportFd, codes, sizeof codes) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

const char *const Steps[] = {"session", "terminal", "folder", "program"};

// Everything the child needs, made before fork.
struct TLaunch {
  std::string Program;
  std::vector<std::string> Args;
  std::vector<std::string> Env;
  std::vector<char *> ArgPointers;
  std::vector<char *> EnvPointers;
  std::string Streams; // the terminal's slave side, or /dev/null
  bool TakeTerminal = false;
  std::string WorkDir;
};

bool PrepareLaunch(const std::vector<std::string> &argv, const Terminal *terminal,
                   const Process::Options &options, TLaunch &launch, std::string &error) {
  if (argv.empty() || argv[0].empty()) {
    error = "empty command line";
    return false;
  }
  launch.Program = argv[0];
  if (launch.Program.find('/') == std::string::npos) {
    launch.Program = FindInPath(launch.Program);
    if (launch.Program.empty()) {
      error = argv[0] + ": not found";
      return false;
    }
  }
  launch.Args = argv;
  launch.ArgPointers = Pointers(launch.Args);
  launch.Env = ChildEnvironment(terminal);
  launch.EnvPointers = Pointers(launch.Env);
  launch.Streams = terminal ? terminal->SlaveName() : std::string("/dev/null");
  launch.TakeTerminal = terminal && options.ControllingTerminal;
  launch.WorkDir = options.WorkDir;
  return true;
}

// Signals as a fresh program expects them: none blocked, every one at its default.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    ::sigaction(signal, &standard, nullptr);
}

// The terminal (or /dev/null) as the three standard streams.
bool OpenStreams(const TLaunch &launch) {
  const int fd = ::open(launch.Streams.c_str(), O_RDWR | (launch.TakeTerminal ? 0 : O_NOCTTY));
  if (fd < 0)
    return false;
  if (launch.TakeTerminal)
    ::ioctl(fd, TIOCSCTTY, 0); // refused while another session holds it; the tool runs anyway
  if (::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
    return false;
  if (fd > 2)
    ::close(fd);
  return true;
}

// The forked child, up to its exec.
[[noreturn]] void RunChild(const TLaunch &launch, int reportFd) {
  ResetSignals();
  if (::setsid() < 0)
    ChildFail(reportFd, 0);
  if (!OpenStreams(launch))
    ChildFail(reportFd, 1);
  if (!launch.WorkDir.empty() && ::chdir(launch.WorkDir.c_str()) != 0)
    ChildFail(reportFd, 2);
  // The tool gets none of our other files.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
  ::execve(launch.Program.c_str(), launch.ArgPointers.data(), launch.EnvPointers.data());
  ChildFail(reportFd, 3);
}

// Waits until the child has exec'd (the pipe closes) or reported why it could not; a child
// that failed is reaped, and error says why.
bool ChildStarted(pid_t pid, int reportFd, const std::string &name, std::string &error) {
  int codes[2] = {0, 0};
  ssize_t got;
  while ((got = ::read(reportFd, codes, sizeof codes)) < 0 && errno == EINTR) {
  }
  ::close(reportFd);
  if (got <= 0)
    return true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int step = codes[0] >= 0 && codes[0] < 4 ? codes[0] : 3;
  error = "cannot start " + name + " (" + Steps[step] + "): " + std::strerror(codes[1]);
  return false;
}

} // namespace

Process::~Process() {
  if (running_)
    KillGroup();
  if (pidFd_ >= 0)
    ::close(pidFd_);
}

bool Process::Start(const std::vector<std::string> &argv, Terminal *terminal,
                    const Options &options) {
  if (running_)
    KillGroup();
  if (pidFd_ >= 0)
    ::close(pidFd_);
  pidFd_ = -1;
  pid_ = -1;
  exitCode_ = -1;
  signal_ = 0;
  error_.clear();
  terminal_ = terminal && terminal->IsOpen() ? terminal : nullptr;

  TLaunch launch;
  if (!PrepareLaunch(argv, terminal_, options, launch, error_))
    return false;
  // The child reports a failed start through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (pid == 0) {
    ::close(report[0]);
    RunChild(launch, report[1]);
  }
  ::close(report[1]);
  if (!ChildStarted(pid, report[0], argv[0], error_))
    return false;
  pid_ = pid;
  running_ = true;
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd_ >= 0)
    ::fcntl(pidFd_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool Process::Reap(bool block) {
  if (!running_)
    return true;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == 0)
    return false;
  running_ = false;
  if (done < 0)
    exitCode_ = -1; // someone else reaped it; it has ended all the same
  else {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  if (pidFd_ >= 0) {
    ::close(pidFd_);
    pidFd_ = -1;
  }
  // What the tool wrote just before it ended may still be on its way to the screen; however
  // its end was noticed, the screen shows all of it.
  if (terminal_)
    terminal_->DrainWritten(250);
  return true;
}

bool Process::Running() { return !Reap(false); }

bool Process::Wait(int ms) { return WaitAny({this}, ms); }

bool Process::WaitAny(const std::vector<Process *> &processes, int ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    bool ended = false;
    for (Process *process : processes) {
      if (process->terminal_)
        process->terminal_->Drain(0);
      if (process->Reap(false))
        ended = true;
    }
    if (ended)
      return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0)
      return false;
    std::vector<pollfd> fds;
    bool everyPidFd = true;
    for (const Process *process : processes) {
      if (process->terminal_)
        fds.push_back({process->terminal_->MasterFd(), POLLIN, 0});
      if (process->pidFd_ >= 0)
        fds.push_back({process->pidFd_, POLLIN, 0});
      else
        everyPidFd = false;
    }
    // Without a process descriptor the end is noticed by looking every few milliseconds.
    const int slice =
        everyPidFd ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, 10));
    // A signal (a Ctrl-C) is for the caller to look at now, not after the rest of the wait.
    if (::poll(fds.data(), fds.size(), slice) < 0 && errno == EINTR)
      return false;
  }
}

void Process::SignalKill() {
  if (!running_)
    return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL); // in case it left its group
}

void Process::KillGroup() {
  if (!running_)
    return;
  SignalKill();
  Reap(true);
  if (terminal_)
    terminal_->Drain(0);
}
