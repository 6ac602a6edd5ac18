#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <filesystem>

namespace {

QString WithSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return folder;
}

bool StatPath(const QString &path, struct stat &st) {
  if (path.isEmpty())
    return false;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString ProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return QString();
  return WithSlash(QFile::decodeName(exe.parent_path().c_str()));
}

bool FileExists(const QString &path) {
  struct stat st;
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

std::int64_t FileSize(const QString &path) {
  struct stat st;
  if (!StatPath(path, st) || S_ISDIR(st.st_mode))
    return -1;
  return static_cast<std::int64_t>(st.st_size);
}

QString FindFileNoCase(const QString &folder, const QString &name) {
  if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
      name == QLatin1String(".") || name == QLatin1String(".."))
    return QString();
  const QString base = WithSlash(folder);
  struct stat st;
  if (::lstat(QFile::encodeName(base + name).constData(), &st) == 0)
    return base + name;
  // Sorted, so that two names differing only in case always resolve the same way.
  const QStringList entries = QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0)
      return base + entry;
  }
  return QString();
}

QString TempFolder() {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  // The tools run in their own folder: a relative name would lead them elsewhere.
  if (!error)
    temp = std::filesystem::absolute(temp, error).lexically_normal();
  return WithSlash(error ? QStringLiteral("/tmp") : QFile::decodeName(temp.c_str()));
}

QString CreateTempFile(const QString &prefix, const QString &folderName) {
  // A prefix holding a path would leave the folder.
  if (prefix.contains(QLatin1Char('/')))
    return QString();
  const QString folder = folderName.isEmpty() ? TempFolder() : WithSlash(folderName);
  const QByteArray base = QFile::encodeName(folder + prefix);
  std::vector<char> path(static_cast<std::size_t>(base.size()) + sizeof "FFFF.TMP");
  std::random_device seed;
  const unsigned start = seed() % 0xFFFFu;
  // Every 16-bit number once from a random start: runs at the same time seldom meet, and a
  // free name is found while there is one, even when it is the last of 65535 (each name is
  // made in place, without allocating).
  for (unsigned step = 0; step < 0xFFFFu; ++step) {
    const unsigned number = (start + step) % 0xFFFFu + 1;
    std::snprintf(path.data(), path.size(), "%s%X.TMP", base.constData(), number);
    const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return QFile::decodeName(path.data());
    }
    if (errno != EEXIST)
      return QString();
  }
  return QString();
}
