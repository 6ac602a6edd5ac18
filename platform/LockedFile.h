#pragma once
// A file held under an exclusive advisory lock (flock) for the life of the object, so that
// another process can tell a file in use from one that a dead process left behind: the system
// drops the lock with its holder however that ends, kill -9 included.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

class LockedFile {
public:
  LockedFile() = default;
  ~LockedFile(); // releases the lock; the file stays
  LockedFile(const LockedFile &) = delete;
  LockedFile &operator=(const LockedFile &) = delete;

  // Locks the regular file at Path without waiting, made first (mode 0600) when Create is set
  // and it is missing. False when another holds it or it can't be opened; what was held
  // before is released, unless it is the very file at Path, which stays held.
  bool Lock(const QString &Path, bool Create = false);
  bool Held() const { return fd_ >= 0; }
  // Removes the file while still holding it, then releases it.
  void Remove();
  void Release();

private:
  bool NamesHeldFile(const QString &Path) const;

  int fd_ = -1;
  QString path_;
};

// Removes the user's own regular files in Folder whose names start with Prefix, that no process
// holds locked and that have not changed for MinAge (a file just made may not be locked yet).
// Returns how many it removed.
int RemoveAbandonedFiles(const QString &Folder, const QString &Prefix, std::chrono::seconds MinAge);

// The sweep both kinds of leftover share: each entry of Folder whose name starts with Prefix,
// of Type (S_IFREG, S_IFDIR), the user's own and unchanged for MinAge, is held with Lock (a
// descriptor, or -1 when a living run holds it) and, still the same entry, given to Remove.
// Returns how many Remove took.
int RemoveAbandoned(const QString &Folder, const QString &Prefix, std::chrono::seconds MinAge,
                    unsigned Type, const std::function<int(const QByteArray &)> &Lock,
                    const std::function<bool(int, const QByteArray &)> &Remove);
