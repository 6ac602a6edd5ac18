#include "platform/Registry.h"

#include "base/AtomicFile.h"
#include "base/FileError.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above any settings file; a larger one is not ours to rewrite.
constexpr qint64 MaxFileSize = 1 << 20;

QString HomeFolder() {
  const QByteArray home = qgetenv("HOME");
  if (!home.isEmpty())
    return QFile::decodeName(home);
  if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return QFile::decodeName(pw->pw_dir);
  return QStringLiteral("/");
}

// The whole file into data: Missing when there is none, Unreadable for anything in its way
// that is not a regular file of sane size.
TRegistry::TFileState ReadSettingsFile(const QString &file, QByteArray &data) {
  // Non-blocking, so that a FIFO in the way can't stall the program.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR ? TRegistry::TFileState::Missing
                                               : TRegistry::TFileState::Unreadable;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxFileSize;
  while (ok) {
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || data.size() + n > MaxFileSize)
      ok = false;
    if (n <= 0)
      break;
    data.append(buffer, n);
  }
  ::close(fd);
  return ok ? TRegistry::TFileState::Loaded : TRegistry::TFileState::Unreadable;
}

} // namespace

QString SettingsFilePath() {
  QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
  // Relative values are to be ignored.
  if (!config.startsWith(QLatin1Char('/')))
    config = HomeFolder() + QStringLiteral("/.config");
  return config + QStringLiteral("/vorlix/VorlixC.reg");
}

TRegistry::TRegistry(const QString &file) : FFile(file) {}

void TRegistry::Load() {
  QByteArray data;
  FState = ReadSettingsFile(FFile, data);
  FKeys = FState == TFileState::Loaded ? ParseRegistryText(data) : TRegKeys();
}

TRegKey *TRegistry::FindKey(const QString &path) {
  for (TRegKey &key : FKeys) {
    if (SameRegName(key.Root, FRoot) && SameRegName(key.Path, path))
      return &key;
  }
  return nullptr;
}

const TRegKey *TRegistry::FindKey(const QString &path) const {
  return const_cast<TRegistry *>(this)->FindKey(path);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate) {
  Load();
  const QString path = key.startsWith(QLatin1Char('\\')) || !FKeyOpen
                           ? NormalRegKey(key)
                           : NormalRegKey(FCurrentKey + QLatin1Char('\\') + key);
  const TRegKey *found = FindKey(path);
  if (!found && !canCreate)
    return false;
  FCurrentKey = found ? found->Path : EnsureRegKey(FKeys, FRoot, path).Path;
  FKeyOpen = true;
  return true;
}

void TRegistry::CloseKey() {
  FKeyOpen = false;
  FCurrentKey.clear();
}

const TRegValue *TRegistry::Find(const QString &name) const {
  const TRegKey *key = FKeyOpen ? FindKey(FCurrentKey) : nullptr;
  if (!key)
    return nullptr;
  for (const TRegValue &value : key->Values) {
    if (SameRegName(value.Name, name))
      return &value;
  }
  return nullptr;
}

bool TRegistry::ValueExists(const QString &name) const { return Find(name) != nullptr; }

TRegDataType TRegistry::GetDataType(const QString &name) const {
  const TRegValue *value = Find(name);
  return value ? value->Type : TRegDataType::rdUnknown;
}

std::optional<std::int32_t> TRegistry::ReadInteger(const QString &name) const {
  const TRegValue *value = Find(name);
  if (!value || value->Type != TRegDataType::rdInteger)
    return std::nullopt;
  return value->Number;
}

std::optional<bool> TRegistry::ReadBool(const QString &name) const {
  const std::optional<std::int32_t> number = ReadInteger(name);
  if (!number)
    return std::nullopt;
  return *number != 0;
}

std::optional<QString> TRegistry::ReadString(const QString &name) const {
  const TRegValue *value = Find(name);
  if (!value ||
      (value->Type != TRegDataType::rdString && value->Type != TRegDataType::rdExpandString))
    return std::nullopt;
  return value->Text;
}

void TRegistry::WriteInteger(const QString &name, std::int32_t value) {
  TRegValue v;
  v.Type = TRegDataType::rdInteger;
  v.Number = value;
  Write(name, v);
}

void TRegistry::WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const QString &name, const QString &value) {
  TRegValue v;
  v.Type = TRegDataType::rdString;
  v.Text = value;
  Write(name, v);
}

void TRegistry::WriteExpandString(const QString &name, const QString &value) {
  TRegValue v;
  v.Type = TRegDataType::rdExpandString;
  v.Text = value;
  Write(name, v);
}

void TRegistry::Write(const QString &name, TRegValue value) {
  TRegKey *key = FKeyOpen ? FindKey(FCurrentKey) : nullptr;
  // A name the file format can't hold, or a text holding a zero.
  if (!key || FState == TFileState::Unreadable || HasControl(name) || value.Text.contains(QChar(0)))
    throw ERegistryException("Failed to set data for '" + name.toStdString() + "'");
  const TRegKeys before = FKeys;
  value.Name = name;
  StoreRegValue(*key, std::move(value));
  try {
    Save(name);
  } catch (...) {
    FKeys = before;
    throw;
  }
}

void TRegistry::Save(const QString &valueName) {
  const QByteArray bytes = FormatRegistryText(FKeys);
  try {
    ReplaceFileContents(
        QFile::encodeName(FFile).toStdString(),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const FileError &) {
    throw ERegistryException("Failed to set data for '" + valueName.toStdString() + "'");
  }
  FState = TFileState::Loaded;
}
