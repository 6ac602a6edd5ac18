/*
 * Runs programs in two ways. RunProgram blocks, gathers the output through a pipe and returns it
 * with the exit code; MustRun turns a bad code into a test failure. StartProgram and
 * StartProgramStopped return a pid at once and send the output to files, so nobody has to drain a
 * pipe while the program runs. The caller owns that pid and has to reap it, usually through
 * WaitExit, which also kills a program that overstays its time.
 */
#include "RunProgram.h"
#include "ToolTrap.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

ProgramResult RunProgram(const std::vector<std::string> &argv, const std::string &workDir) {
  ProgramResult result;
  if (argv.empty())
    return result;
  // posix_spawn does not search PATH, so a bare name is resolved here first.
  const std::string program =
      argv[0].find('/') == std::string::npos ? FindProgram(argv[0]) : argv[0];
  if (program.empty()) {
    result.Output = "not found: " + argv[0];
    return result;
  }
  int pipeFds[2];
  // Close-on-exec keeps the original descriptors out of the child, while the copies made by dup2
  // below stay open across the exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // The folder changes before the exec, so a relative argv[0] such as ./tool is looked up from
  // workDir.
  if (!workDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (error != 0) {
    ::close(pipeFds[0]);
    result.Output = "cannot start " + program;
    return result;
  }
  char buffer[65536];
  // Reading ends at 0, once every write end is closed, which is why the parent has closed its own
  // first. The pipe is drained before waitpid because a child that fills it would block, and
  // waiting first would then never end.
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0)
      result.Output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string FindProgram(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // An empty entry means the current folder: "/a::/b" tries /a, then ., then /b. The <= lets a
  // trailing ':' count as such an entry too.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

void MustRun(const std::vector<std::string> &argv) {
  const ProgramResult result = RunProgram(argv);
  // ASSERT_EQ returns from this function only, so the calling test runs on after the failure is
  // recorded. A program that was not found has the code -1 and fails here as well.
  ASSERT_EQ(result.ExitCode, 0) << argv[0] << ": " << result.Output;
}

std::string BuiltProgram(const std::string &name) {
  return std::string(VORLIX_BIN_DIR) + "/" + name;
}

namespace {

// This process's environment with the given variables replaced or added.
std::vector<std::string> MergedEnvironment(const std::vector<std::string> &environment) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The names are compared up to and including '=', so PATH=x replaces PATH but leaves PATHS
    // alone. Each given entry must contain '='.
    for (const auto &mine : environment)
      replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    if (!replaced)
      env.push_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  return env;
}

// The pointers refer into strings, which must outlive them and stay unchanged; callers therefore
// keep named copies. The closing null marks the end of the list for exec.
std::vector<char *> Pointers(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (auto &s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

} // namespace

pid_t StartProgram(const std::vector<std::string> &argv, const std::string &logFile,
                   const std::vector<std::string> &environment, const std::string &errFile) {
  std::vector<std::string> env = MergedEnvironment(environment), arguments = argv;
  std::vector<char *> envp = Pointers(env), args = Pointers(arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Duplicating descriptor 1 makes both streams share one file offset, so they follow each other
  // in the log instead of overwriting. It has to come after descriptor 1 is opened.
  if (errFile.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  // Every signal at its default, as a shell starts a program in the foreground: a harness
  // started in the background ignores Ctrl-C, and a program keeps what it finds ignored.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // argv[0] is taken as a path, without the PATH search RunProgram makes, so argv must not be
  // empty.
  if (::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data()) != 0)
    pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child sets up its output, stops itself and reaches the exec only after a SIGCONT. The pid
// can come back before the child has stopped, which Stopped can tell; it is -1 when the fork
// failed.
pid_t StartProgramStopped(const std::vector<std::string> &argv, const std::string &logFile,
                          const std::vector<std::string> &environment) {
  // All strings and lists are built before the fork, since allocating memory in the child is not
  // async-signal-safe.
  std::vector<std::string> env = MergedEnvironment(environment), arguments = argv;
  std::vector<char *> envp = Pointers(env), args = Pointers(arguments);
  const pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  // Between fork and exec only async-signal-safe calls.
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
    ::_exit(127);
  // If a standard descriptor was closed in the parent, open may have returned a number from 0 to
  // 2, which is now a redirected stream and must stay open.
  if (in > 2)
    ::close(in);
  if (out > 2)
    ::close(out);
  ::raise(SIGSTOP);
  ::execve(args[0], args.data(), envp.data());
  ::_exit(127);
}

int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  pid_t done = 0;
  const bool ended = WaitFor(
      [&] {
        done = ::waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as ECHILD for a pid already reaped, ends the wait at
        // once, and the result is -1.
        return done == pid || (done < 0 && errno != EINTR);
      },
      static_cast<int>(timeout.count()));
  if (ended && done == pid)
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // SIGKILL cannot be caught and also ends a process held by SIGSTOP, so the blocking waitpid can
  // follow.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return -1;
}
