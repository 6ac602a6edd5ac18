#include "platform/RegistryText.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const char *const Header = "Windows Registry Editor Version 5.00";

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

QString DecodeFile(const QByteArray &data) {
  if (data.startsWith("\xFF\xFE"))
    return QString(reinterpret_cast<const QChar *>(data.constData() + 2), (data.size() - 2) / 2);
  if (data.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(data.mid(3));
  return QString::fromUtf8(data);
}

// The logical lines of text: physical lines joined where one ends in '\\' inside a hex value
// (the editor's wrapped lists), each part trimmed. A line longer than MaxRegLine is given as
// empty, so that it is skipped like any line that says nothing, and is not joined further.
std::vector<QString> LogicalLines(const QString &text) {
  static const QRegularExpression hexValue(QStringLiteral("=\\s*hex"),
                                           QRegularExpression::CaseInsensitiveOption);
  std::vector<QString> lines;
  QString pending;
  bool continued = false;
  bool tooLong = false;
  const qsizetype n = text.size();
  for (qsizetype start = 0; start <= n;) {
    qsizetype end = start;
    while (end < n && text[end] != u'\r' && text[end] != u'\n')
      ++end;
    QStringView part = QStringView(text).mid(start, end - start);
    start = end + (end + 1 < n && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
    if (continued)
      part = part.trimmed();
    // Only the first part can hold the '=' of the value, so only it is searched.
    const bool more =
        part.trimmed().endsWith(u'\\') && (continued || hexValue.match(part).hasMatch());
    if (more)
      part = part.trimmed().chopped(1);
    tooLong = tooLong || pending.size() + part.size() > MaxRegLine;
    if (!tooLong)
      pending += part;
    continued = more;
    if (continued)
      continue;
    lines.push_back(tooLong ? QString() : std::move(pending));
    pending.clear();
    tooLong = false;
  }
  if (continued && !tooLong)
    lines.push_back(std::move(pending));
  return lines;
}

// "[root\\path]" into its parts; false for a torn header, a deletion ("[-...]", whose
// values are not ours), one without a root, or a key beyond the limits.
bool ParseKeyHeader(const QString &line, QString &root, QString &path) {
  if (!line.endsWith(QLatin1Char(']')) || line.startsWith(QLatin1String("[-")))
    return false;
  const QString full = line.mid(1, line.size() - 2);
  const qsizetype slash = full.indexOf(QLatin1Char('\\'));
  root = full.left(slash < 0 ? full.size() : slash);
  path = NormalRegKey(slash < 0 ? QString() : full.mid(slash + 1));
  return !root.isEmpty() && RegKeyFits(path);
}

// What follows the '=' of a value line.
bool ParseValueData(const QString &data, TRegValue &value) {
  if (data.startsWith(QLatin1Char('"'))) {
    qsizetype end = 0;
    // A zero inside the text is a garbled line: no write could keep it.
    if (!ParseQuoted(data, end, value.Text) || end != data.size() || value.Text.contains(QChar(0)))
      return false;
    value.Type = TRegDataType::rdString;
    return true;
  }
  if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
    const QString digits = data.mid(6);
    bool ok = false;
    const uint number = digits.toUInt(&ok, 16);
    // Always eight digits when we write, so a shorter one is a torn line.
    if (!ok || digits.size() != 8 || digits.startsWith(QLatin1Char('+')))
      return false;
    value.Type = TRegDataType::rdInteger;
    value.Number = static_cast<std::int32_t>(number);
    return true;
  }
  if (data.startsWith(QLatin1String("hex(2):"), Qt::CaseInsensitive)) {
    value.Type = TRegDataType::rdExpandString;
    return ParseHexText(data.mid(7), value.Text);
  }
  if (data.startsWith(QLatin1String("hex(1):"), Qt::CaseInsensitive)) {
    value.Type = TRegDataType::rdString;
    return ParseHexText(data.mid(7), value.Text);
  }
  if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive) &&
      data.contains(QLatin1Char(':'))) {
    // A type we do not use: kept as it stands, so that a write does not lose it.
    QByteArray bytes;
    value.Type = TRegDataType::rdUnknown;
    value.Text = data;
    return ParseHexBytes(data.mid(data.indexOf(QLatin1Char(':')) + 1), bytes);
  }
  return false;
}

// "name"=data or @=data (the key's default value).
bool ParseValueLine(const QString &line, TRegValue &value) {
  qsizetype pos = 0;
  if (line.startsWith(QLatin1Char('@')))
    pos = 1;
  else if (!ParseQuoted(line, pos, value.Name))
    return false;
  while (pos < line.size() && line[pos].isSpace())
    ++pos;
  if (pos >= line.size() || line[pos] != u'=')
    return false;
  return ParseValueData(line.mid(pos + 1).trimmed(), value);
}

} // namespace

bool HasControl(const QString &text) {
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return true;
  }
  return false;
}

QString FormatRegValue(const TRegValue &value) {
  const QString name = value.Name.isEmpty() ? QStringLiteral("@") : Quoted(value.Name);
  switch (value.Type) {
  case TRegDataType::rdInteger:
    return name + QStringLiteral("=dword:%1")
                      .arg(static_cast<std::uint32_t>(value.Number), 8, 16, QLatin1Char('0'));
  case TRegDataType::rdString:
    // Line breaks and other control characters can't stand inside quotes.
    return name + QLatin1Char('=') +
           (HasControl(value.Text) ? QStringLiteral("hex(1):") + HexText(value.Text)
                                   : Quoted(value.Text));
  case TRegDataType::rdExpandString:
    return name + QStringLiteral("=hex(2):") + HexText(value.Text);
  case TRegDataType::rdUnknown:
    break;
  }
  return name + QLatin1Char('=') + value.Text;
}

bool LooksLikeRegistryText(const QByteArray &data) {
  const QString text = DecodeFile(data).trimmed();
  return text.isEmpty() || text.startsWith(QLatin1String(Header)) ||
         text.startsWith(QLatin1String("REGEDIT4"));
}

std::optional<TRegKeys> ParseRegistryText(const QByteArray &data, QString &refused) {
  TRegKeys keys;
  TRegKey *key = nullptr;
  for (const QString &raw : LogicalLines(DecodeFile(data))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    if (line.startsWith(QLatin1Char('['))) {
      QString root, path;
      key = nullptr;
      if (!ParseKeyHeader(line, root, path))
        continue;
      key = keys.Ensure(root, path);
      if (!key) {
        refused = QStringLiteral("it holds more than %1 keys").arg(MaxRegKeys);
        return std::nullopt;
      }
      continue;
    }
    TRegValue value;
    if (key && ParseValueLine(line, value) && !key->Store(std::move(value))) {
      refused = QStringLiteral("a key holds more than %1 values").arg(MaxRegValues);
      return std::nullopt;
    }
  }
  return keys;
}

QByteArray FormatRegistryText(const TRegKeys &keys) {
  QString text = QLatin1String(Header) + QStringLiteral("\n\n");
  for (const TRegKey &key : keys) {
    text += QLatin1Char('[') + key.Root +
            (key.Path.isEmpty() ? QString() : QLatin1Char('\\') + key.Path) + QStringLiteral("]\n");
    for (const TRegValue &value : key.Values())
      text += FormatRegValue(value) + QLatin1Char('\n');
    text += QLatin1Char('\n');
  }
  return text.toUtf8();
}
