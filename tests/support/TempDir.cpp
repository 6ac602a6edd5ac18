/*
 * Makes and removes test folders and handles whole files. Creating a folder or writing a file
 * throws on failure, so a broken fixture stops the test. Removal ignores errors, and reading a
 * file that cannot be opened gives empty text.
 */
#include "TempDir.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <linux/magic.h>
#include <stdexcept>
#include <sys/vfs.h>
#include <unistd.h>

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string &base) {
  // mkdtemp replaces the X's in place, so it needs a writable buffer, which afterwards holds the
  // real name.
  std::string pattern = (std::filesystem::path(base) / "vorlix-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (std::filesystem::remove_all(path_, ignored) != static_cast<std::uintmax_t>(-1) && !ignored)
    return;
  // Tests may leave read-only folders behind; make them writable so the removal gets through.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are passed over because changing permissions follows them and would alter a folder
    // outside this one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

QString TempDir::qpath() const { return QFile::decodeName(path_.c_str()); }

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

QString TempDir::qfile(const QString &name) const { return qpath() + QLatin1Char('/') + name; }

std::string MemoryFolder() {
  struct statfs info {};
  // The file system type is checked because /dev/shm may also be a plain folder on disk.
  if (::statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC &&
      ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

void WriteTextFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings out a late error such as a full disk, which the stream's destructor would
  // swallow.
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> FolderEntries(const std::string &folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
    names.insert(entry.path().filename().string());
  return names;
}
