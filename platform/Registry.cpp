#include "platform/Registry.h"

#include "base/AtomicFile.h"
#include "base/FileError.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Header = "Windows Registry Editor Version 5.00";
// Far above any settings file; a larger one is not ours to rewrite.
constexpr qint64 MaxFileSize = 1 << 20;

// ---- paths --------------------------------------------------------------------------

QString NormalKey(const QString &path) {
  return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString HomeFolder() {
  const QByteArray home = qgetenv("HOME");
  if (!home.isEmpty())
    return QFile::decodeName(home);
  if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    return QFile::decodeName(pw->pw_dir);
  return QStringLiteral("/");
}

// ---- reading ------------------------------------------------------------------------

// A quoted text at text[pos] with \\ and \" escapes; pos ends after the closing quote.
bool ParseQuoted(const QString &text, qsizetype &pos, QString &out) {
  if (pos >= text.size() || text[pos] != u'"')
    return false;
  out.clear();
  for (qsizetype i = pos + 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\\') {
      if (i + 1 >= text.size())
        return false;
      out += text[++i];
    } else if (c == u'"') {
      pos = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false; // torn: no closing quote
}

bool ParseHexBytes(const QString &list, QByteArray &bytes) {
  bytes.clear();
  if (list.trimmed().isEmpty())
    return true;
  for (const QString &item : list.split(QLatin1Char(','))) {
    const QString byte = item.trimmed();
    bool ok = false;
    const uint value = byte.toUInt(&ok, 16);
    if (!ok || byte.size() != 2 || value > 0xFF)
      return false;
    bytes.append(static_cast<char>(value));
  }
  return true;
}

// UTF-16LE with its terminating zero, as the editor writes hex(1) and hex(2) texts.
bool ParseHexText(const QString &list, QString &out) {
  QByteArray bytes;
  if (!ParseHexBytes(list, bytes) || bytes.size() < 2 || bytes.size() % 2 ||
      bytes.endsWith(QByteArray(2, '\0')) == false)
    return false;
  // Taken as they stand: fromUtf16 would drop a leading U+FEFF as a byte-order mark.
  out = QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2 - 1);
  return !out.contains(QChar(0));
}

QString HexText(const QString &text) {
  QStringList bytes;
  const auto append = [&bytes](char16_t c) {
    bytes << QStringLiteral("%1").arg(c & 0xFF, 2, 16, QLatin1Char('0'))
          << QStringLiteral("%1").arg(c >> 8, 2, 16, QLatin1Char('0'));
  };
  for (QChar c : text)
    append(c.unicode());
  append(0);
  return bytes.join(QLatin1Char(','));
}

QString Quoted(const QString &text) {
  QString out = QStringLiteral("\"");
  for (QChar c : text) {
    if (c == u'\\' || c == u'"')
      out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

bool HasControl(const QString &text) {
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return true;
  }
  return false;
}

QString DecodeFile(const QByteArray &data) {
  if (data.startsWith("\xFF\xFE"))
    return QString(reinterpret_cast<const QChar *>(data.constData() + 2), (data.size() - 2) / 2);
  if (data.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(data.mid(3));
  return QString::fromUtf8(data);
}

// Physical lines joined where a line ends in '\' (the editor's wrapped hex lists).
QStringList LogicalLines(const QString &text) {
  QStringList lines;
  QString pending;
  bool continued = false;
  for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    if (continued)
      line = line.trimmed();
    pending += line;
    const QString end = pending.trimmed();
    static const QRegularExpression hexValue(QStringLiteral("=\\s*hex"),
                                             QRegularExpression::CaseInsensitiveOption);
    continued = end.endsWith(QLatin1Char('\\')) && end.contains(hexValue);
    if (continued) {
      pending = end.left(end.size() - 1);
      continue;
    }
    lines << pending;
    pending.clear();
  }
  if (!pending.isEmpty())
    lines << pending;
  return lines;
}

} // namespace

QString SettingsFilePath() {
  const QByteArray explicitFile = qgetenv("VORLIX_SETTINGS_FILE");
  if (!explicitFile.isEmpty())
    return QFile::decodeName(explicitFile);
  QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
  // Relative values are to be ignored.
  if (!config.startsWith(QLatin1Char('/')))
    config = HomeFolder() + QStringLiteral("/.config");
  return config + QStringLiteral("/vorlix/VorlixC.reg");
}

TRegistry::TRegistry() : TRegistry(SettingsFilePath()) {}

TRegistry::TRegistry(const QString &file) : FFile(file) {}

void TRegistry::Load() {
  FKeys.clear();
  FState = TFileState::Missing;
  const QByteArray path = QFile::encodeName(FFile);
  // Non-blocking, so that a FIFO in the way can't stall the program.
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    FState = errno == ENOENT || errno == ENOTDIR ? TFileState::Missing : TFileState::Unreadable;
    return;
  }
  QByteArray data;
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
  if (!ok) {
    FState = TFileState::Unreadable;
    return;
  }
  FState = TFileState::Loaded;

  TKey *key = nullptr;
  for (const QString &raw : LogicalLines(DecodeFile(data))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    if (line.startsWith(QLatin1Char('['))) {
      key = nullptr;
      if (!line.endsWith(QLatin1Char(']')) || line.startsWith(QLatin1String("[-")))
        continue; // torn header, or a deletion: its values are not ours
      const QString full = line.mid(1, line.size() - 2);
      const qsizetype slash = full.indexOf(QLatin1Char('\\'));
      const QString root = full.left(slash < 0 ? full.size() : slash);
      if (root.isEmpty())
        continue;
      const QString below = NormalKey(slash < 0 ? QString() : full.mid(slash + 1));
      // Parents of a key exist even when the file names only the key.
      const QStringList parts = below.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
      for (qsizetype n = std::min<qsizetype>(1, parts.size()); n <= parts.size(); ++n) {
        const QString path = parts.mid(0, n).join(QLatin1Char('\\'));
        key = nullptr;
        for (auto &[r, k] : FKeys) {
          if (SameName(r, root) && SameName(k.Path, path))
            key = &k;
        }
        if (!key) {
          FKeys.push_back({root, TKey{path, {}}});
          key = &FKeys.back().second;
        }
      }
      continue;
    }
    if (!key)
      continue;

    TValue value;
    qsizetype pos = 0;
    if (line.startsWith(QLatin1Char('@'))) {
      pos = 1;
    } else if (!ParseQuoted(line, pos, value.Name)) {
      continue;
    }
    while (pos < line.size() && line[pos].isSpace())
      ++pos;
    if (pos >= line.size() || line[pos] != u'=')
      continue;
    const QString data = line.mid(pos + 1).trimmed();
    if (data.startsWith(QLatin1Char('"'))) {
      qsizetype end = 0;
      // A zero inside the text is a garbled line: no write could keep it (see Write).
      if (!ParseQuoted(data, end, value.Text) || end != data.size() ||
          value.Text.contains(QChar(0)))
        continue;
      value.Type = TRegDataType::rdString;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      const QString digits = data.mid(6);
      bool ok = false;
      const uint number = digits.toUInt(&ok, 16);
      // Always eight digits when we write, so a shorter one is a torn line.
      if (!ok || digits.size() != 8 || digits.startsWith(QLatin1Char('+')))
        continue;
      value.Type = TRegDataType::rdInteger;
      value.Number = static_cast<std::int32_t>(number);
    } else if (data.startsWith(QLatin1String("hex(2):"), Qt::CaseInsensitive)) {
      if (!ParseHexText(data.mid(7), value.Text))
        continue;
      value.Type = TRegDataType::rdExpandString;
    } else if (data.startsWith(QLatin1String("hex(1):"), Qt::CaseInsensitive)) {
      if (!ParseHexText(data.mid(7), value.Text))
        continue;
      value.Type = TRegDataType::rdString;
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive) &&
               data.contains(QLatin1Char(':'))) {
      // A type we do not use: kept as it stands, so that a write does not lose it.
      QByteArray bytes;
      if (!ParseHexBytes(data.mid(data.indexOf(QLatin1Char(':')) + 1), bytes))
        continue;
      value.Type = TRegDataType::rdUnknown;
      value.Text = data;
    } else {
      continue;
    }
    // A later line of the same name wins, as on import.
    bool replaced = false;
    for (TValue &old : key->Values) {
      if (SameName(old.Name, value.Name)) {
        value.Name = old.Name;
        old = value;
        replaced = true;
      }
    }
    if (!replaced)
      key->Values.push_back(value);
  }
}

TRegistry::TKey *TRegistry::FindKey(const QString &path) {
  for (auto &[root, key] : FKeys) {
    if (SameName(root, FRoot) && SameName(key.Path, path))
      return &key;
  }
  return nullptr;
}

const TRegistry::TKey *TRegistry::FindKey(const QString &path) const {
  return const_cast<TRegistry *>(this)->FindKey(path);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate) {
  Load();
  QString path = key.startsWith(QLatin1Char('\\')) || !FKeyOpen
                     ? NormalKey(key)
                     : NormalKey(FCurrentKey + QLatin1Char('\\') + key);
  if (!FindKey(path)) {
    if (!canCreate)
      return false;
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (qsizetype n = std::min<qsizetype>(1, parts.size()); n <= parts.size(); ++n) {
      const QString part = parts.mid(0, n).join(QLatin1Char('\\'));
      if (!FindKey(part))
        FKeys.push_back({FRoot, TKey{part, {}}});
    }
  }
  FCurrentKey = FindKey(path)->Path;
  FKeyOpen = true;
  return true;
}

void TRegistry::CloseKey() {
  FKeyOpen = false;
  FCurrentKey.clear();
}

const TRegistry::TValue *TRegistry::Find(const QString &name) const {
  if (!FKeyOpen)
    return nullptr;
  const TKey *key = FindKey(FCurrentKey);
  if (!key)
    return nullptr;
  for (const TValue &value : key->Values) {
    if (SameName(value.Name, name))
      return &value;
  }
  return nullptr;
}

bool TRegistry::ValueExists(const QString &name) const { return Find(name) != nullptr; }

TRegDataType TRegistry::GetDataType(const QString &name) const {
  const TValue *value = Find(name);
  return value ? value->Type : TRegDataType::rdUnknown;
}

std::optional<std::int32_t> TRegistry::ReadInteger(const QString &name) const {
  const TValue *value = Find(name);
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
  const TValue *value = Find(name);
  if (!value ||
      (value->Type != TRegDataType::rdString && value->Type != TRegDataType::rdExpandString))
    return std::nullopt;
  return value->Text;
}

void TRegistry::WriteInteger(const QString &name, std::int32_t value) {
  TValue v;
  v.Type = TRegDataType::rdInteger;
  v.Number = value;
  Write(name, v);
}

void TRegistry::WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const QString &name, const QString &value) {
  TValue v;
  v.Type = TRegDataType::rdString;
  v.Text = value;
  Write(name, v);
}

void TRegistry::WriteExpandString(const QString &name, const QString &value) {
  TValue v;
  v.Type = TRegDataType::rdExpandString;
  v.Text = value;
  Write(name, v);
}

void TRegistry::Write(const QString &name, TValue value) {
  const auto fail = [&name] {
    throw ERegistryException("Failed to set data for '" + name.toStdString() + "'");
  };
  TKey *key = FKeyOpen ? FindKey(FCurrentKey) : nullptr;
  // A name the file format can't hold, or a text holding a zero.
  if (!key || FState == TFileState::Unreadable || HasControl(name) || value.Text.contains(QChar(0)))
    fail();
  const std::vector<std::pair<QString, TKey>> before = FKeys;
  value.Name = name;
  bool replaced = false;
  for (TValue &old : key->Values) {
    if (SameName(old.Name, name)) {
      value.Name = old.Name;
      old = value;
      replaced = true;
    }
  }
  if (!replaced)
    key->Values.push_back(value);
  try {
    Save(name);
  } catch (...) {
    FKeys = before;
    throw;
  }
}

void TRegistry::Save(const QString &valueName) {
  QString text = QLatin1String(Header) + QStringLiteral("\n\n");
  for (const auto &[root, key] : FKeys) {
    text += QLatin1Char('[') + root +
            (key.Path.isEmpty() ? QString() : QLatin1Char('\\') + key.Path) + QStringLiteral("]\n");
    for (const TValue &value : key.Values) {
      text += value.Name.isEmpty() ? QStringLiteral("@") : Quoted(value.Name);
      text += QLatin1Char('=');
      switch (value.Type) {
      case TRegDataType::rdInteger:
        text += QStringLiteral("dword:%1")
                    .arg(static_cast<std::uint32_t>(value.Number), 8, 16, QLatin1Char('0'));
        break;
      case TRegDataType::rdString:
        // Line breaks and other control characters can't stand inside quotes.
        text += HasControl(value.Text) ? QStringLiteral("hex(1):") + HexText(value.Text)
                                       : Quoted(value.Text);
        break;
      case TRegDataType::rdExpandString:
        text += QStringLiteral("hex(2):") + HexText(value.Text);
        break;
      case TRegDataType::rdUnknown:
        text += value.Text;
        break;
      }
      text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
  }
  const QByteArray bytes = text.toUtf8();
  try {
    ReplaceFileContents(
        QFile::encodeName(FFile).toStdString(),
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const FileError &) {
    throw ERegistryException("Failed to set data for '" + valueName.toStdString() + "'");
  }
  FState = TFileState::Loaded;
}
