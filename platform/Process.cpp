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
#include <spawn.h>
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

const char *const Steps[] = {"terminal", "folder", "program"};

// Everything the child needs, made before it is spawned.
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

// Which step of a failed start it was: the spawn does not tell the child's steps apart, so
// the folder and the terminal are looked at again.
std::string FailedStep(const TLaunch &launch) {
  struct stat st;
  if (!launch.WorkDir.empty() &&
      (::stat(launch.WorkDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
       ::access(launch.WorkDir.c_str(), X_OK) != 0))
    return Steps[1];
  if (::access(launch.Streams.c_str(), R_OK | W_OK) != 0)
    return Steps[0];
  return Steps[2];
}

// The child as a fresh program expects it: a session of its own, no signal blocked and every
// one at its default, the terminal (or /dev/null) as its three standard streams and, taking
// it, as its controlling terminal; none of our other files. Spawned rather than forked: a
// copy of this process's memory would cost more than the short tools' whole work.
int Spawn(const TLaunch &launch, pid_t &pid) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session leader without a terminal takes the first it opens without O_NOCTTY; one that
  // another session holds serves all the same.
  posix_spawn_file_actions_addopen(&actions, 0, launch.Streams.c_str(),
                                   O_RDWR | (launch.TakeTerminal ? 0 : O_NOCTTY), 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  if (!launch.WorkDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, launch.WorkDir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int rc = ::posix_spawn(&pid, launch.Program.c_str(), &actions, &attr,
                               launch.ArgPointers.data(), launch.EnvPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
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
  pid_t pid = -1;
  if (const int rc = Spawn(launch, pid); rc != 0) {
    error_ = "cannot start " + argv[0] + " (" + FailedStep(launch) + "): " + std::strerror(rc);
    return false;
  }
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
