/*
 * Makes one temporary folder for its holders to share, keeps it locked while they hold it, and
 * deletes it with its contents when the last one lets go. Acquire finds a live folder through a
 * weak pointer, which does not prolong its life. The lock marks the folder as in use and ends with
 * the process, so RemoveAbandonedFolders tries the same lock before it empties a folder.
 */
#include "platform/RunFolder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/LockedFile.h"

namespace {
QString SystemText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Everything in the open folder Fd, its subfolders too, never through a link; the entries of
// a folder of the user's own.
void EmptyFolder(int Fd) {
  // closedir closes the descriptor it was given, so it gets a duplicate. Fd stays open for the
  // calls below, and the lock on it holds.
  const int walk = ::dup(Fd);
  DIR *dir = walk < 0 ? nullptr : ::fdopendir(walk);
  if (!dir) {
    if (walk >= 0)
      ::close(walk);
    return;
  }
  while (const dirent *entry = ::readdir(dir)) {
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    struct stat st;
    // A link is judged as itself, not by its target, so it goes to the plain unlink below and what
    // it points to stays.
    if (::fstatat(Fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(Fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        EmptyFolder(sub);
        ::close(sub);
      }
      ::unlinkat(Fd, name, AT_REMOVEDIR);
    } else {
      ::unlinkat(Fd, name, 0);
    }
  }
  ::closedir(dir);
}

// The folder open and locked without waiting; -1 when another holds it or it is no folder
// of its own name (a link is never followed).
int LockFolder(const QByteArray &Path) {
  const int fd = ::open(Path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::weak_ptr<RunFolder> &Current() {
  static std::weak_ptr<RunFolder> current;
  return current;
}
} // namespace

QString RunFolder::Prefix() { return QStringLiteral("~ÑQ"); }

std::shared_ptr<RunFolder> RunFolder::Acquire(QString &Error) {
  const QString parent = TempFolder();
  // A live folder is reused only while the temporary folder is the same; otherwise a new one is
  // made and the old one lasts until its holders let go.
  if (std::shared_ptr<RunFolder> held = Current().lock(); held && held->parent_ == parent)
    return held;
  // mkdtemp writes the final name over the six X in this buffer, so name holds the real path
  // afterwards.
  QByteArray name = QFile::encodeName(parent + Prefix()) + "XXXXXX";
  if (!::mkdtemp(name.data())) {
    Error = QStringLiteral("No temporary folder could be made in %1: %2")
                .arg(parent, SystemText(errno));
    return nullptr;
  }
  const int fd = LockFolder(name);
  if (fd < 0) {
    Error = QStringLiteral("The temporary folder %1 could not be held: %2")
                .arg(QFile::decodeName(name), SystemText(errno));
    ::rmdir(name.constData());
    return nullptr;
  }
  std::shared_ptr<RunFolder> folder(new RunFolder);
  folder->parent_ = parent;
  folder->path_ = QFile::decodeName(name) + u'/';
  folder->fd_ = fd;
  Current() = folder;
  return folder;
}

RunFolder::~RunFolder() {
  if (fd_ < 0)
    return;
  // rmdir takes only an empty folder, so the contents go first. The descriptor is closed last, to
  // keep the lock until the folder is gone.
  EmptyFolder(fd_);
  ::rmdir(QFile::encodeName(path_).constData());
  ::close(fd_);
}

int RemoveAbandonedFolders(const QString &Folder, const QString &Prefix,
                           std::chrono::seconds MinAge) {
  return RemoveAbandoned(
      Folder, Prefix, MinAge, S_IFDIR, [](const QByteArray &Path) { return LockFolder(Path); },
      [](int Fd, const QByteArray &Path) {
        EmptyFolder(Fd);
        return ::rmdir(Path.constData()) == 0;
      });
}
