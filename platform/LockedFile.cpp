#include "platform/LockedFile.h"

#include <QFile>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {
bool SameFile(const struct stat &A, const struct stat &B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// The lock is taken on an open file, the name may have gone to another file meanwhile: only
// a lock on the file the name still shows counts.
bool StillNamed(int Fd, const QByteArray &Name) {
  struct stat held, named;
  return ::fstat(Fd, &held) == 0 && ::lstat(Name.constData(), &named) == 0 &&
         S_ISREG(held.st_mode) && SameFile(held, named);
}

int TryLock(const QByteArray &Name, int Flags) {
  const int fd = ::open(Name.constData(), Flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0)
    return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, Name)) {
    ::close(fd);
    return -1;
  }
  return fd;
}
} // namespace

LockedFile::~LockedFile() { Release(); }

bool LockedFile::NamesHeldFile(const QString &Path) const {
  return fd_ >= 0 && Path == path_ && StillNamed(fd_, QFile::encodeName(Path));
}

bool LockedFile::Lock(const QString &Path, bool Create) {
  if (NamesHeldFile(Path))
    return true;
  Release();
  if (Path.isEmpty())
    return false;
  const QByteArray name = QFile::encodeName(Path);
  // A second try when the file was removed or replaced between our open and our lock.
  for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt)
    fd_ = TryLock(name, Create ? O_RDWR | O_CREAT : O_RDONLY);
  if (fd_ >= 0)
    path_ = Path;
  return fd_ >= 0;
}

void LockedFile::Remove() {
  if (NamesHeldFile(path_))
    ::unlink(QFile::encodeName(path_).constData());
  Release();
}

void LockedFile::Release() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  path_.clear();
}

int RemoveAbandoned(const QString &Folder, const QString &Prefix, std::chrono::seconds MinAge,
                    unsigned Type, const std::function<int(const QByteArray &)> &Lock,
                    const std::function<bool(int, const QByteArray &)> &Remove) {
  const QByteArray folder = QFile::encodeName(Folder.endsWith(u'/') ? Folder : Folder + u'/');
  const QByteArray prefix = QFile::encodeName(Prefix);
  DIR *dir = prefix.isEmpty() ? nullptr : ::opendir(folder.constData());
  if (!dir)
    return 0;
  const time_t before = ::time(nullptr) - static_cast<time_t>(MinAge.count());
  const auto abandoned = [&](const struct stat &st) {
    return (st.st_mode & S_IFMT) == Type && st.st_uid == ::geteuid() && st.st_mtime <= before;
  };
  int removed = 0;
  while (const dirent *entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) != 0)
      continue;
    const QByteArray path = folder + entry->d_name;
    struct stat st;
    // Old enough before it is even locked: a living run's new entry is never touched.
    if (::lstat(path.constData(), &st) != 0 || !abandoned(st))
      continue;
    const int fd = Lock(path);
    if (fd < 0)
      continue; // held by a living run, or gone
    struct stat held;
    if (::fstat(fd, &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev &&
        abandoned(held) && Remove(fd, path))
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

int RemoveAbandonedFiles(const QString &Folder, const QString &Prefix,
                         std::chrono::seconds MinAge) {
  return RemoveAbandoned(
      Folder, Prefix, MinAge, S_IFREG,
      [](const QByteArray &Path) { return TryLock(Path, O_RDONLY); },
      [](int, const QByteArray &Path) { return ::unlink(Path.constData()) == 0; });
}
