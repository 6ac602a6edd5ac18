/*
 * Answers questions about processes by reading /proc afresh on each call, with no state kept in
 * between. ReadStat serves the checks on state, parent and group, while OpenFiles serves those on
 * held files. WaitGone and WaitForPidFile repeat their look through WaitFor until it succeeds or
 * time runs out. A process can vanish between two reads, so a failed read counts as absence and is
 * not reported. Reaped stands apart: it asks waitpid and can itself change the child's state.
 */
#include "Processes.h"

#include "WaitFor.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <sys/stat.h>

namespace {

// State, parent and process group from /proc/PID/stat; false when there is no such process.
bool ReadStat(const std::filesystem::path &folder, char &state, long &parent, long &group) {
  std::ifstream stat(folder / "stat");
  std::string text;
  if (!stat || !std::getline(stat, text))
    return false;
  // The command name stands in parentheses and may hold spaces or ')' itself, so parsing starts
  // after the last one: "7 (a) b) S 1 7" gives S, 1 and 7.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos &&
         std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

// The children of parent: from /proc/PID/task/PID/children where the kernel keeps that list
// (one read, so a tool that lives for 50 ms is still caught), else from every /proc entry.
std::vector<std::filesystem::path> Children(pid_t parent) {
  std::vector<std::filesystem::path> found;
  const std::string base = "/proc/" + std::to_string(parent);
  std::ifstream list(base + "/task/" + std::to_string(parent) + "/children");
  // A list that opens but is empty means no children, and the scan below is not made.
  if (list) {
    for (long pid = 0; list >> pid;)
      found.push_back("/proc/" + std::to_string(pid));
    return found;
  }
  // The scan yields every process, not just children, so the caller has to check the parent, as
  // FindChild does.
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored))
    if (std::string(entry.path().filename()).find_first_not_of("0123456789") == std::string::npos)
      found.push_back(entry.path());
  return found;
}

// The open files of the process: each one's name as /proc gives it, the path that opens it
// (also when it has no name), whether it is open for writing and its descriptor's offset.
struct OpenFile {
  std::string Name;
  std::filesystem::path Path;
  bool Writing;
  long long Offset;
};

std::vector<OpenFile> OpenFiles(pid_t pid) {
  std::vector<OpenFile> files;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ignored;
  for (const auto &fd : std::filesystem::directory_iterator(proc / "fd", ignored)) {
    std::error_code gone;
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), gone);
    if (gone)
      continue;
    std::ifstream info(proc / "fdinfo" / fd.path().filename());
    // Stays -1 when fdinfo cannot be read, which OffsetIn and HoldsFile then take as not held.
    long long offset = -1;
    unsigned long flags = 0;
    // The kernel prints pos in decimal and flags in octal, so the base is set before each number.
    // As pos comes before flags, the loop can stop at flags.
    for (std::string key; info >> key;) {
      if (key == "pos:")
        info >> std::dec >> offset;
      else if (key == "flags:" && info >> std::oct >> flags)
        break;
    }
    // The access mode is a field to be masked, not a single bit to test: octal 0100001 masked
    // leaves 1, O_WRONLY, so Writing is true.
    files.push_back({target.string(), fd.path(), (flags & O_ACCMODE) != O_RDONLY, offset});
  }
  return files;
}

} // namespace

bool ProcessGone(pid_t pid) {
  char state = 0;
  long parent = 0, group = 0;
  return !ReadStat("/proc/" + std::to_string(pid), state, parent, group) || state == 'Z' ||
         state == 'X';
}

int LiveProcessesInGroup(pid_t group) {
  int count = 0;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
    char state = 0;
    long parent = 0, itsGroup = 0;
    if (ReadStat(entry.path(), state, parent, itsGroup) && itsGroup == group && state != 'Z' &&
        state != 'X')
      ++count;
  }
  return count;
}

bool WaitGone(pid_t pid, pid_t group, int ms) {
  // Both are checked in the same look, so a descendant that outlives pid keeps the wait going
  // while it stays in the group.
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
  // waitpid gives 0 while the child runs and its pid when this very call reaps it; both return
  // false. Only -1 with ECHILD, no such child left, returns true, so a zombie gives false once and
  // true on the next call.
  return ::waitpid(child, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

pid_t FindChild(pid_t parent, const std::string &name) {
  for (const std::filesystem::path &folder : Children(parent)) {
    char state = 0;
    long itsParent = 0, group = 0;
    if (!ReadStat(folder, state, itsParent, group) || itsParent != parent || state == 'Z')
      continue;
    // Until the exec the child still carries its parent's command line.
    const auto pid = static_cast<pid_t>(std::stol(folder.filename().string()));
    const std::vector<std::string> args = CommandLineOf(pid);
    if (!args.empty() && std::filesystem::path(args[0]).filename() == name)
      return pid;
  }
  return -1;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  // Each argument ends with a null byte, so an empty one is kept: "a", null, null, "b", null gives
  // three arguments.
  for (std::string arg; std::getline(cmdline, arg, '\0');)
    args.push_back(arg);
  return args;
}

long long BytesWrittenIn(pid_t pid, const std::string &folder) {
  // The links in /proc show resolved paths, so folder has to be resolved too before the names are
  // compared.
  const std::string prefix = std::filesystem::weakly_canonical(folder).string() + "/";
  long long most = -1;
  for (const OpenFile &file : OpenFiles(pid)) {
    // Only files directly in the folder count: with the prefix /t/, /t/a matches and /t/s/a does
    // not.
    if (!file.Writing || file.Name.compare(0, prefix.size(), prefix) != 0 ||
        file.Name.find('/', prefix.size()) != std::string::npos)
      continue;
    // Going through the descriptor's own /proc path reaches the file even when it has no name in
    // the folder.
    struct stat info {};
    if (::stat(file.Path.c_str(), &info) == 0)
      most = std::max(most, static_cast<long long>(info.st_size));
  }
  return most;
}

long long OffsetIn(pid_t pid, const std::string &path) {
  const std::string wanted = std::filesystem::weakly_canonical(path).string();
  long long offset = -1;
  for (const OpenFile &file : OpenFiles(pid))
    if (file.Name == wanted)
      offset = std::max(offset, file.Offset);
  return offset;
}

bool HoldsFile(pid_t pid, const std::string &path) { return OffsetIn(pid, path) >= 0; }

bool Stopped(pid_t pid) {
  char state = 0;
  long parent = 0, group = 0;
  // A stop by a tracer shows as a lower-case 't' and does not count here.
  return ReadStat("/proc/" + std::to_string(pid), state, parent, group) && state == 'T';
}
