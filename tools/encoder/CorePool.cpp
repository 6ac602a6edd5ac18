/*
 * Shares cores between processes through a file: each byte is a slot, taken while a write lock
 * lies on it. Take returns a slot it locked, or -1, and Give unlocks it. Under mutex_, held_
 * records this object's own slots; the file's current size sets how many exist.
 */
#include "tools/encoder/CorePool.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More cores than any machine this runs on; a larger file is taken as this many.
constexpr int MostSlots = 1024;

// The braces zero l_pid, which open file description locks require.
struct flock Byte(int slot, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  return lock;
}

bool Lock(int fd, int slot, short type) {
  struct flock lock = Byte(slot, type);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

CorePool::CorePool(const std::string &path)
    // A lock that keeps others out needs the file open for writing; nothing is written.
    : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)) {
  if (fd_ < 0)
    throw ToolError("cannot open the core pool \"" + path + "\": " + std::strerror(errno));
  held_.resize(MostSlots);
}

CorePool::~CorePool() { close(fd_); }

int CorePool::Size() {
  struct stat st {};
  if (fstat(fd_, &st) != 0)
    return 0;
  return int(std::min<off_t>(st.st_size, MostSlots));
}

int CorePool::Take() {
  std::lock_guard lock(mutex_);
  const int size = Size();
  // Locks made through one open file description never conflict with each other, so held_ must
  // rule out this object's own slots.
  for (int slot = 0; slot < size; ++slot)
    if (!held_[size_t(slot)] && Lock(fd_, slot, F_WRLCK)) {
      held_[size_t(slot)] = true;
      return slot;
    }
  return -1;
}

int CorePool::Free() {
  std::lock_guard lock(mutex_);
  const int size = Size();
  int free = 0;
  for (int slot = 0; slot < size; ++slot) {
    if (held_[size_t(slot)])
      continue;
    struct flock probe = Byte(slot, F_WRLCK);
    if (fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK)
      ++free;
  }
  return free;
}

// False once the file has shrunk to `slot` bytes or fewer: at size 4, slot 3 stays, slot 4 does
// not.
bool CorePool::Keeps(int slot) {
  std::lock_guard lock(mutex_);
  return slot < Size();
}

void CorePool::Give(int slot) {
  std::lock_guard lock(mutex_);
  Lock(fd_, slot, F_UNLCK);
  held_[size_t(slot)] = false;
}
