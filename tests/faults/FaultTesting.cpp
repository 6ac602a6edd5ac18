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

namespace fs = std::filesystem;

std::string CliPath() { return BuiltProgram("vorlix-cli"); }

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

long long SizeOf(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}
