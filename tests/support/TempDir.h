#pragma once
// A fresh folder of its own for one test, removed with everything in it at the end.
#include <QString>
#include <set>
#include <string>

class TempDir {
public:
  TempDir();
  // In base instead of the temporary folder.
  explicit TempDir(const std::string &base);
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // The folder, without a trailing '/'.
  const std::string &path() const { return path_; }
  QString qpath() const;
  // path() + "/" + name
  std::string file(const std::string &name) const;
  QString qfile(const QString &name) const;

private:
  std::string path_;
};

// A folder held in memory (tmpfs) where the system has one, else the temporary folder: for
// a test that makes tens of thousands of files, which a busy disk takes minutes to make and
// remove.
std::string MemoryFolder();

// Whole-file helpers for fixtures.
void WriteTextFile(const std::string &path, const std::string &content);
std::string ReadTextFile(const std::string &path);
// Names of every entry of folder, hidden ones included; none when there is no such folder.
std::set<std::string> FolderEntries(const std::string &folder);
