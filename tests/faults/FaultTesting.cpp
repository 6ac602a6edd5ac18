#include "FaultTesting.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

std::string CliPath() { return std::string(VORLIX_BIN_DIR) + "/vorlix-cli"; }

pid_t StartProgram(const Args &argv, const std::string &logFile, const Args &environment) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto &mine : environment)
      replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    if (!replaced)
      env.push_back(entry);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char *> envp, args;
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR)
      return -1;
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {
// The children of parent: from /proc/PID/task/PID/children where the kernel keeps that list
// (one read, so a tool that lives for 50 ms is still caught), else from every /proc entry.
std::vector<fs::path> Children(pid_t parent) {
  std::vector<fs::path> found;
  const std::string base = "/proc/" + std::to_string(parent);
  std::ifstream list(base + "/task/" + std::to_string(parent) + "/children");
  if (list) {
    for (long pid = 0; list >> pid;)
      found.push_back("/proc/" + std::to_string(pid));
    return found;
  }
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator("/proc", ignored))
    if (std::string(entry.path().filename()).find_first_not_of("0123456789") == std::string::npos)
      found.push_back(entry.path());
  return found;
}
} // namespace

pid_t FindChild(pid_t parent, const std::string &name) {
  for (const fs::path &folder : Children(parent)) {
    const std::string pidText = folder.filename();
    const fs::directory_entry entry(folder);
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text))
      continue;
    const std::size_t close = text.rfind(')');
    char state = 0;
    long ppid = 0;
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || ppid != parent ||
        state == 'Z')
      continue;
    // Until the exec the child still carries its parent's command line.
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    if (fs::path(argv0).filename() == name)
      return static_cast<pid_t>(std::stol(pidText));
  }
  return -1;
}

std::vector<std::string> TempWavs(const std::string &folder) {
  std::vector<std::string> found;
  for (const auto &name : Entries(folder))
    if (name.rfind("~\xC3\x91Q", 0) == 0 && name.size() > 4 &&
        name.substr(name.size() - 4) == ".TMP")
      found.push_back(name);
  return found;
}

std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename());
  return names;
}

long long SizeOf(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void MustRun(const Args &argv) {
  const ProgramResult r = RunProgram(argv);
  ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

void MakeSource(const std::string &path, int seconds, int channels) {
  const std::string ext = fs::path(path).extension();
  const std::string wav = ext == ".wav" ? path : path + ".wav";
  MustRun({"sox", "-n", "-r", "44100", "-c", std::to_string(channels), "-b", "16", wav, "synth",
           std::to_string(seconds), "sine", "300-3000", "gain", "-6"});
  if (ext == ".flac")
    MustRun({"flac", "-s", "-f", "-0", "-o", path, wav});
  else if (ext == ".mp3")
    MustRun({"lame", "--quiet", "-q", "9", "-b", "64", wav, path});
  else if (ext == ".ape")
    MustRun({"jmac", "c1", wav, path});
  if (wav != path)
    fs::remove(wav);
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}
