#include "tools/common/AtomicFile.h"

#include "tools/common/ToolError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one named temporary file a handler may have to remove; a fixed buffer, since a
// signal handler may only call async-signal-safe functions.
char pendingName[4096];
std::atomic<bool> pendingSet{false};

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
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    signal(sig, RemovePendingAndDie);
}

void UnguardName() { pendingSet.store(false); }

std::string FolderOf(const std::string &path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

AtomicFile::AtomicFile(std::string target)
    : target_(std::move(target)), folder_(FolderOf(target_)) {
  fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0)
    return;
  int err = errno;
  // EOPNOTSUPP/EISDIR/EINVAL: the file system has no unnamed files; anything else
  // (permission, missing folder, no space) is the real answer.
  if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
    throw ToolError("cannot create a file in folder \"" + folder_ + "\": " + ErrnoText(err));
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = TempNameBeside();
    fd_ = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempName_ = name;
      GuardName(tempName_);
    } else if (errno != EEXIST) {
      throw ToolError("cannot create a file in folder \"" + folder_ + "\": " + ErrnoText(errno));
    }
  }
  if (fd_ < 0)
    throw ToolError("cannot find a free temporary name in folder \"" + folder_ + "\"");
}

AtomicFile::~AtomicFile() {
  Close();
  if (!committed_ && !tempName_.empty()) {
    unlink(tempName_.c_str());
    UnguardName();
  }
}

std::string AtomicFile::ReopenPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string AtomicFile::TempNameBeside() const {
  static std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d-%08llx.part", int(getpid()),
                static_cast<unsigned long long>(random() & 0xffffffffULL));
  return folder_ + "/." + BaseOf(target_) + suffix;
}

void AtomicFile::Flush(bool durable) {
  if (durable && fsync(fd_) != 0)
    throw ToolError("cannot write \"" + target_ + "\": " + ErrnoText(errno));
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
      int err = errno;
      if (err == EEXIST)
        throw ToolError("output file \"" + target_ + "\" exists already; it is not replaced");
      throw ToolError("cannot create \"" + target_ + "\": " + ErrnoText(err));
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
        throw ToolError("output file \"" + target_ + "\" exists already; it is not replaced");
      if (err != 0)
        throw ToolError("cannot create \"" + target_ + "\": " + ErrnoText(err));
    }
    UnguardName();
  }
  committed_ = true;
  Close();
}

void AtomicFile::CommitReplace(bool durable) {
  Flush(durable);
  if (tempName_.empty()) {
    // rename() needs a name: give the file a fresh one first, the window in which a
    // kill could leave it behind is a single system call wide.
    for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
      std::string name = TempNameBeside();
      if (linkat(AT_FDCWD, ReopenPath().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempName_ = name;
        GuardName(tempName_);
      } else if (errno != EEXIST) {
        throw ToolError("cannot write \"" + target_ + "\": " + ErrnoText(errno));
      }
    }
    if (tempName_.empty())
      throw ToolError("cannot find a free temporary name in folder \"" + folder_ + "\"");
  }
  if (rename(tempName_.c_str(), target_.c_str()) != 0)
    throw ToolError("cannot replace \"" + target_ + "\": " + ErrnoText(errno));
  UnguardName();
  committed_ = true;
  Close();
}
