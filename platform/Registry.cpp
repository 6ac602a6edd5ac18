/*
 * Holds registry keys and values in memory, loaded from one settings file, and writes the whole
 * set back on each change. OpenKey loads the file afresh and picks the current key; reads then
 * look in memory only, while writes go through Write, which changes the key, and Save, which
 * replaces the file. The open key is remembered by path and looked up on each access, as a load
 * replaces the key objects. After an unreadable load, Write throws before it changes anything.
 */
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

QString TooLarge() { return QStringLiteral("it would be larger than 1 MiB"); }

QString SystemText(int code) { return QString::fromStdString(ErrnoText(code)); }

QString HomeFolder() {
  const QByteArray home = qgetenv("HOME");
  if (!home.isEmpty())
    return QFile::decodeName(home);
  if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return QFile::decodeName(pw->pw_dir);
  return QStringLiteral("/");
}

// The whole file into data: Missing when there is none, Unreadable (with why) for anything in
// its way that is not a regular file of sane size.
TRegistry::TFileState ReadSettingsFile(const QString &file, QByteArray &data, QString &why,
                                       bool &tooLarge) {
  // Non-blocking, so that a FIFO in the way can't stall the program.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that something above the file is not a folder, so there can be no file either.
    // Both cases count as Missing, which still allows a write; other errors forbid it.
    if (errno == ENOENT || errno == ENOTDIR)
      return TRegistry::TFileState::Missing;
    why = SystemText(errno);
    return TRegistry::TFileState::Unreadable;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0)
    why = SystemText(errno);
  else if (!S_ISREG(st.st_mode))
    why = QStringLiteral("it is not a regular file");
  // The reason doubles as the stop flag: one set by the checks above keeps the loop from starting.
  // It must be empty on entry, which Load sees to.
  while (why.isEmpty()) {
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      why = SystemText(errno);
    else if (data.size() + n > MaxFileSize) {
      // Exactly 1048576 bytes still load: 128 full chunks of 8192 reach the limit without passing
      // it. A chunk that passes it is still appended, then the loop condition ends the reading.
      why = TooLarge();
      tooLarge = true;
    }
    if (n <= 0)
      break;
    data.append(buffer, n);
  }
  ::close(fd);
  return why.isEmpty() ? TRegistry::TFileState::Loaded : TRegistry::TFileState::Unreadable;
}

} // namespace

QString SettingsFilePath() {
  QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
  // Relative values are to be ignored.
  if (!config.startsWith(QLatin1Char('/')))
    config = HomeFolder() + QStringLiteral("/.config");
  return config + QStringLiteral("/vorlix/VorlixC.reg");
}

TRegistry::TRegistry(const QString &file) : file_(file) {}

void TRegistry::Load() {
  QByteArray data;
  error_.clear();
  damage_.clear();
  bool tooLarge = false;
  state_ = ReadSettingsFile(file_, data, error_, tooLarge);
  std::optional<TRegKeys> keys;
  // Among files that could not be read, only one that is too large counts as damaged here. A
  // folder in the way or a lack of permission leaves damage_ empty, so KeepDamagedAside does not
  // touch it.
  if (tooLarge)
    damage_ = QStringLiteral("it is larger than 1 MiB");
  if (state_ == TFileState::Loaded && !(keys = ParseRegistryText(data, error_))) {
    state_ = TFileState::Unreadable;
    damage_ = error_;
  }
  // Read as far as it goes all the same: its lines still count, and a write replaces it.
  if (state_ == TFileState::Loaded && !LooksLikeRegistryText(data))
    damage_ = QStringLiteral("it is not a settings file");
  keys_ = keys ? std::move(*keys) : TRegKeys();
}

QString TRegistry::KeepDamagedAside(const QString &stamp) {
  if (damage_.isEmpty())
    return QString();
  const QString base = file_ + QStringLiteral(".damaged-") + stamp;
  const QByteArray from = QFile::encodeName(file_);
  for (int n = 0;; ++n) {
    const QString aside = n == 0 ? base : base + QStringLiteral("-%1").arg(n);
    // A new link never replaces what stands under its name, as a rename would.
    if (::link(from.constData(), QFile::encodeName(aside).constData()) != 0) {
      if (errno == EEXIST)
        continue;
      error_ = SystemText(errno);
      return QString();
    }
    ::unlink(from.constData());
    // Memory now matches a load that found no file. The open key's path is kept but no longer
    // leads to a key, so OpenKey with canCreate has to come before the next write.
    state_ = TFileState::Missing;
    keys_ = TRegKeys();
    damage_.clear();
    error_.clear();
    return aside;
  }
}

bool TRegistry::OpenKey(const QString &key, bool canCreate) {
  Load();
  // With software\app open, Fonts leads to software\app\Fonts and \Fonts to Fonts at the root.
  // With no key open, both lead to the root.
  const QString path = key.startsWith(QLatin1Char('\\')) || !keyOpen_
                           ? NormalRegKey(key)
                           : NormalRegKey(currentKey_ + QLatin1Char('\\') + key);
  const TRegKey *found = keys_.Find(root_, path);
  if (!found && canCreate) {
    // Ensure checks only the number of keys, so length and depth have to be checked first.
    found = RegKeyFits(path) ? keys_.Ensure(root_, path) : nullptr;
    if (!found) {
      error_ = QStringLiteral("no room for key ") + path;
      return false;
    }
  }
  if (!found)
    return false;
  // Taken from the stored key, so the path keeps the file's spelling. Both failures return before
  // this point and leave the earlier key open, although the file was loaded anew.
  currentKey_ = found->Path;
  keyOpen_ = true;
  return true;
}

void TRegistry::CloseKey() {
  keyOpen_ = false;
  currentKey_.clear();
}

const TRegValue *TRegistry::Find(const QString &name) const {
  const TRegKey *key = keyOpen_ ? keys_.Find(root_, currentKey_) : nullptr;
  return key ? key->Find(name) : nullptr;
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

void TRegistry::Fail(const QString &valueName, const QString &reason) const {
  throw ERegistryException("Failed to set data for '" + valueName.toStdString() + "' in " +
                           QFile::encodeName(file_).toStdString() + ": " + reason.toStdString());
}

void TRegistry::Write(const QString &name, TRegValue value) {
  TRegKey *key = keyOpen_ ? keys_.Find(root_, currentKey_) : nullptr;
  if (!key)
    Fail(name, QStringLiteral("no key is open"));
  if (state_ == TFileState::Unreadable)
    Fail(name, error_);
  // Neither can stand in the file: the name inside quotes, the zero in any text.
  if (HasControl(name))
    Fail(name, QStringLiteral("the name holds a control character"));
  if (value.Text.contains(QChar(0)))
    Fail(name, QStringLiteral("the text holds a zero character"));
  const TRegValue *old = key->Find(name);
  // This has to be a copy: Store overwrites the value in place, and old would then show the new
  // one.
  const std::optional<TRegValue> before = old ? std::optional<TRegValue>(*old) : std::nullopt;
  value.Name = name;
  // The reader skips a longer line, so the value would be lost on the next load. An expandable
  // string takes six characters for each of its own: under the name x, a text of 10920 gives 11 +
  // 6 * 10920 + 5 = 65536 and just fits, one more does not.
  if (FormatRegValue(value).size() > MaxRegLine)
    Fail(name, QStringLiteral("its line would be longer than %1 characters").arg(MaxRegLine));
  if (!key->Store(std::move(value)))
    Fail(name, QStringLiteral("the key holds %1 values already").arg(MaxRegValues));
  try {
    Save(name);
  } catch (...) {
    // Memory has to match the file again, or the next successful write would carry the failed
    // value along. Putting the old value back can't hit the value limit, since its name is still
    // in the key.
    if (before)
      key->Store(*before);
    else
      key->Remove(name);
    throw;
  }
}

void TRegistry::Save(const QString &valueName) {
  const QByteArray bytes = FormatRegistryText(keys_);
  if (bytes.size() > MaxFileSize)
    Fail(valueName, TooLarge());
  try {
    ReplaceFileContents(
        QFile::encodeName(file_).toStdString(),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const FileError &error) {
    Fail(valueName, error.Code() ? SystemText(error.Code()) : QString::fromStdString(error.what()));
  }
  state_ = TFileState::Loaded;
}
