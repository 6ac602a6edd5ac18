#include "base/AtomicFile.h"

#include "base/FileError.h"
#include "base/Path.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int GuardedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The one named temporary file a handler may have to remove; a fixed buffer, since a
// signal handler may only call async-signal-safe functions.
char pendingName[4096];
std::atomic<bool> pendingSet{false};
// Which of GuardedSignals carry our handler, to give them back their default afterwards.
bool installed[std::size(GuardedSignals)];

void RemovePendingAndDie(int sig) {
  if (pendingSet.load())
    unlink(pendingName);
  signal(sig, SIG_DFL);
  raise(sig);
}

void GuardName(const std::string &name) {
  if (name.size() >= sizeof pendingName)
    return;
  std::memcpy(pendingName, name.c_str(), name.size() + 1);
  pendingSet.store(true);
  // A handler the program set itself (the command line's Ctrl-C) stays in charge.
  for (std::size_t i = 0; i < std::size(GuardedSignals); ++i) {
    struct sigaction old {};
    if (installed[i] || sigaction(GuardedSignals[i], nullptr, &old) != 0 ||
        old.sa_handler != SIG_DFL)
      continue;
    signal(GuardedSignals[i], RemovePendingAndDie);
    installed[i] = true;
  }
}

void UnguardName() {
  pendingSet.store(false);
  for (std::size_t i = 0; i < std::size(GuardedSignals); ++i) {
    if (installed[i])
      signal(GuardedSignals[i], SIG_DFL);
    installed[i] = false;
  }
}

} // namespace

AtomicFile::AtomicFile(std::string target)
    : target_(std::move(target)), folder_(FolderOf(target_)) {
  fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0)
    return;
  const int err = errno;
  // EOPNOTSUPP/EISDIR/EINVAL: the file system has no unnamed files; anything else
  // (permission, missing folder, no space) is the real answer.
  if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
    throw FileError("cannot create a file in folder \"" + folder_ + "\"", err);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = TempNameBeside();
    fd_ = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempName_ = name;
      GuardName(tempName_);
    } else if (errno != EEXIST) {
      throw FileError("cannot create a file in folder \"" + folder_ + "\"", errno);
    }
  }
  if (fd_ < 0)
    throw FileError("cannot find a free temporary name in folder \"" + folder_ + "\"");
}

AtomicFile::~AtomicFile() {
  Close();
  if (!committed_ && !tempName_.empty()) {
    unlink(tempName_.c_str());
    UnguardName();
  }
}

std::string AtomicFile::ReopenPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string AtomicFile::TempNameBeside() const { return TempNameFor(target_); }

std::string AtomicFile::TempNameFor(const std::string &target) {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d-%08llx.part", int(getpid()),
                static_cast<unsigned long long>(random() & 0xffffffffULL));
  // A target name near the limit of one name would leave no room for the suffix: it is
  // shortened, at a character boundary, so the hidden name always fits.
  std::string name = FileNameOf(target);
  const std::size_t room = NAME_MAX - 1 - std::strlen(suffix);
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.resize(cut);
  }
  return FolderOf(target) + "/." + name + suffix;
}

void AtomicFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw FileError("cannot write \"" + target_ + "\"", n < 0 ? errno : ENOSPC);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void AtomicFile::Flush(bool durable) {
  if (durable && fsync(fd_) != 0)
    throw FileError("cannot write \"" + target_ + "\"", errno);
}

// So that the new name itself survives a power cut, not only the data behind it.
void AtomicFile::SyncFolder(bool durable) const {
  if (!durable)
    return;
  const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

void AtomicFile::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

void AtomicFile::CommitNew(bool durable) {
  Flush(durable);
  if (tempName_.empty()) {
    // linkat never replaces an existing name, which is exactly the rule we want.
    if (linkat(AT_FDCWD, ReopenPath().c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int err = errno;
      if (err == EEXIST)
        throw FileError("output file \"" + target_ + "\" exists already; it is not replaced");
      throw FileError("cannot create \"" + target_ + "\"", err);
    }
  } else {
    if (renameat2(AT_FDCWD, tempName_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      if (err == EINVAL || err == ENOSYS) {
        // No renameat2 on this file system: link() refuses existing names too.
        if (link(tempName_.c_str(), target_.c_str()) != 0)
          err = errno;
        else {
          unlink(tempName_.c_str());
          err = 0;
        }
      }
      if (err == EEXIST)
        throw FileError("output file \"" + target_ + "\" exists already; it is not replaced");
      if (err != 0)
        throw FileError("cannot create \"" + target_ + "\"", err);
    }
    UnguardName();
  }
  committed_ = true;
  Close();
  SyncFolder(durable);
}

// rename() needs a name: the unnamed file gets a fresh one first, the window in which a
// kill could leave it behind is a single system call wide.
void AtomicFile::NameBeside() {
  for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
    std::string name = TempNameBeside();
    if (linkat(AT_FDCWD, ReopenPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempName_ = name;
      GuardName(tempName_);
    } else if (errno != EEXIST) {
      throw FileError("cannot write \"" + target_ + "\"", errno);
    }
  }
  if (tempName_.empty())
    throw FileError("cannot find a free temporary name in folder \"" + folder_ + "\"");
}

void AtomicFile::CommitReplace(bool durable) {
  Flush(durable);
  if (tempName_.empty())
    NameBeside();
  if (rename(tempName_.c_str(), target_.c_str()) != 0)
    throw FileError("cannot replace \"" + target_ + "\"", errno);
  UnguardName();
  committed_ = true;
  Close();
  SyncFolder(durable);
}

void ReplaceFileContents(const std::string &path, std::string_view data) {
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder, 0700))
    throw FileError("cannot create folder \"" + folder + "\"", errno);
  struct stat old;
  const bool existed = ::stat(path.c_str(), &old) == 0;
  AtomicFile file(path);
  if (existed)
    ::fchmod(file.Fd(), old.st_mode & 07777);
  file.Write(data);
  file.CommitReplace();
}
