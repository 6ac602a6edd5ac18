#include "Processes.h"

#include "WaitFor.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

// State and process group from /proc/PID/stat; false when there is no such process.
bool ReadStat(const std::filesystem::path &folder, char &state, long &group) {
  std::ifstream stat(folder / "stat");
  std::string text;
  if (!stat || !std::getline(stat, text))
    return false;
  const std::size_t close = text.rfind(')');
  long parent = 0;
  return close != std::string::npos &&
         std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

} // namespace

bool ProcessGone(pid_t pid) {
  char state = 0;
  long group = 0;
  return !ReadStat("/proc/" + std::to_string(pid), state, group) || state == 'Z' || state == 'X';
}

int LiveProcessesInGroup(pid_t group) {
  int count = 0;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
    char state = 0;
    long itsGroup = 0;
    if (ReadStat(entry.path(), state, itsGroup) && itsGroup == group && state != 'Z' &&
        state != 'X')
      ++count;
  }
  return count;
}

bool WaitGone(pid_t pid, pid_t group, int ms) {
  return WaitFor([&] { return ProcessGone(pid) && LiveProcessesInGroup(group) == 0; }, ms);
}

pid_t WaitForPidFile(const std::string &file, int ms) {
  std::string text;
  const bool written = WaitFor(
      [&] {
        std::ifstream in(file);
        std::getline(in, text);
        return in.good() && !text.empty(); // the newline was read: the number is whole
      },
      ms);
  return written ? static_cast<pid_t>(std::stol(text)) : -1;
}

bool Reaped(pid_t child) {
  errno = 0;
  return ::waitpid(child, nullptr, WNOHANG) == -1 && errno == ECHILD;
}
