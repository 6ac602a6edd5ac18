#pragma once
// The folder of this process's own inside the temporary folder, where its temporary files
// live: made private (0700) with mkdtemp, so that no other user can read a decoded copy of
// the user's audio or block a name with a planted link, and held under one lock for as long
// as any of its files is in use, so that another run can tell it from a dead run's folder.
#include <QString>
#include <chrono>
#include <memory>

class RunFolder {
public:
  // The folder every holder of this process shares while it lives in the temporary folder of
  // now, made when none is held; null when it can't be made, Error then saying why (the
  // folder and the system's reason). The last holder to let go removes it with its files.
  static std::shared_ptr<RunFolder> Acquire(QString &Error);
  ~RunFolder();
  RunFolder(const RunFolder &) = delete;
  RunFolder &operator=(const RunFolder &) = delete;

  // With a trailing '/'.
  const QString &Path() const { return path_; }
  // The temporary folder it was made in, with a trailing '/'.
  const QString &Parent() const { return parent_; }

  // The name every run's folder starts with in the temporary folder.
  static QString Prefix();

private:
  RunFolder() = default;

  QString parent_;
  QString path_;
  int fd_ = -1; // the folder itself, open and locked
};

// Removes the folders in Folder whose names start with Prefix, that are the user's own, that
// no living process holds locked and that have not changed for MinAge (a folder just made
// may not be locked yet), each with everything in it. Returns how many it removed.
int RemoveAbandonedFolders(const QString &Folder, const QString &Prefix,
                           std::chrono::seconds MinAge);
