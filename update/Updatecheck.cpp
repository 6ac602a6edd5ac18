/*
 * Turns version-file text into an update decision and handles the day texts of a daily check.
 * SplitLines yields the lines that SelectSection and ReadValue search; CompareVersions parses the
 * own and remote versions through ParseVersion, and UpdateMessage words its result. The functions
 * keep no state between calls. A version without exactly four parts is an ordinary "no value",
 * while a bad number among four parts raises EConvertError.
 */
#include "update/Updatecheck.h"

#include <QDate>

#include <limits>

namespace {

bool IsBlank(QChar c) { return c.unicode() <= u' '; }

// Splits like a delimited list with '.' as the delimiter: blanks and control characters
// separate parts too and are never part of one; two dots in a row, a dot at the start or a
// dot at the very end give an empty part.
QStringList VersionParts(const QString &text) {
  // "1.2 3" gives three parts, and "1..2" gives "1", an empty part and "2". Empty parts are kept
  // so that they count towards the four and then fail in ToInteger.
  QStringList parts;
  qsizetype p = 0;
  const qsizetype n = text.size();
  while (p < n && IsBlank(text[p]))
    ++p;
  while (p < n) {
    const qsizetype start = p;
    while (p < n && !IsBlank(text[p]) && text[p] != u'.')
      ++p;
    parts.append(text.mid(start, p - start));
    while (p < n && IsBlank(text[p]))
      ++p;
    if (p < n && text[p] == u'.') {
      // The outer loop ends once the final dot is passed, so its empty part is added here:
      // "1.2.3." has four parts. With a blank after that dot it has three.
      if (p + 1 == n)
        parts.append(QString());
      ++p;
      while (p < n && IsBlank(text[p]))
        ++p;
    }
  }
  return parts;
}

std::int32_t ToInteger(const QString &part) {
  bool ok = false;
  qsizetype i = 0;
  if (!part.isEmpty() && (part[0] == u'+' || part[0] == u'-'))
    i = 1;
  // An empty part or a lone sign has no digit left at i and is refused.
  ok = i < part.size();
  for (qsizetype k = i; ok && k < part.size(); ++k)
    ok = part[k] >= u'0' && part[k] <= u'9';
  qlonglong value = 0;
  if (ok)
    value = part.toLongLong(&ok, 10);
  // Digits too long for 64 bits clear ok in toLongLong; smaller values outside 32 bits, such as
  // 2147483648, are caught by the range test.
  if (!ok || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    throw EConvertError("'" + part.toStdString() + "' is not a valid integer value");
  return static_cast<std::int32_t>(value);
}

} // namespace

QString SiteUrl(const QString &host, const QString &path) {
  return (host.contains(QLatin1String("://")) ? host : QStringLiteral("https://") + host) + path;
}

QString VersionFileUrl(const QString &host) {
  return SiteUrl(host, QLatin1String(VersionFilePath));
}

QString UpdateUserAgent(const QString &fileVersion) {
  return QStringLiteral("Vorlix version check ") + fileVersion;
}

QStringList SplitLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] != u'\r' && text[i] != u'\n')
      continue;
    lines.append(text.mid(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line.
    if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(text.mid(start));
  return lines;
}

QStringList SelectSection(const QStringList &lines, const QString &name) {
  const QString header = QLatin1Char('[') + name + QLatin1Char(']');
  qsizetype first = -1;
  for (qsizetype i = 0; i < lines.size() && first < 0; ++i) {
    if (lines[i].compare(header, Qt::CaseInsensitive) == 0)
      first = i;
  }
  if (first < 0)
    return {};
  qsizetype end = first + 1;
  for (; end < lines.size(); ++end) {
    const QString &line = lines[end];
    // The first ']' must be the last character, so a line like "[a]=b" stays part of the section.
    if (line.startsWith(u'[') && line.indexOf(u']') == line.size() - 1)
      break;
  }
  return lines.mid(first, end - first);
}

QString ReadValue(const QStringList &lines, const QString &name) {
  for (const QString &line : lines) {
    const qsizetype eq = line.indexOf(u'=');
    // Lines without '=', such as the section header, are passed over. Only the first '=' divides,
    // so "a=b=c" gives "b=c" for the name "a".
    if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return QString();
}

std::optional<TVersionParts> ParseVersion(const QString &text) {
  const QStringList parts = VersionParts(text);
  // Counting comes before converting, so "1.x" gives nothing instead of throwing.
  if (parts.size() != 4)
    return std::nullopt;
  TVersionParts numbers;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i] = ToInteger(parts[static_cast<qsizetype>(i)]);
  return numbers;
}

std::int32_t VersionNumber(const QString &text) {
  const std::optional<TVersionParts> parts = ParseVersion(text);
  if (!parts)
    return -1;
  // Unsigned arithmetic wraps as the packing asks, without undefined overflow.
  std::uint32_t packed = 0;
  for (std::int32_t part : *parts)
    packed = (packed << 8) + static_cast<std::uint32_t>(part);
  return static_cast<std::int32_t>(packed);
}

int CompareVersions(const QString &ownFileVersion, const QString &ownProductVersion,
                    const QString &remoteFileVersion, const QString &remoteProductVersion) {
  // Part by part, so that 1.0.256.0 does not pass for 1.1.0.0; a version without four parts
  // is older than any with them.
  const std::optional<TVersionParts> a = ParseVersion(ownFileVersion);
  const std::optional<TVersionParts> d = ParseVersion(ownProductVersion);
  const std::optional<TVersionParts> b = ParseVersion(remoteFileVersion);
  const std::optional<TVersionParts> c = ParseVersion(remoteProductVersion);
  if (c > d && a < b)
    return 2;
  if (a < b)
    return 1;
  return 0;
}

QString UpdateMessage(int result, const QString &remoteFileVersion) {
  switch (result) {
  case 2:
    return QStringLiteral("Major update ") + remoteFileVersion + QStringLiteral(" available");
  case 1:
    return QStringLiteral("Minor update ") + remoteFileVersion + QStringLiteral(" available");
  case 0:
    return QStringLiteral("No update available");
  default:
    return QString();
  }
}

std::int64_t DayNumber(const QDateTime &when) {
  // The local date is taken first, so the number changes at local midnight; earlier dates than the
  // base give negative numbers.
  return QDate(1899, 12, 30).daysTo(when.toLocalTime().date());
}

QString CurrentDayText(const TClock &clock) { return QString::number(DayNumber(clock())); }

bool DayIsLater(const QString &current, const QString &stored) {
  // Day numbers with equally many digits order as text just as they do as numbers. An empty stored
  // text is below any day, so the current day counts as later.
  return QString::compare(current, stored, Qt::CaseSensitive) > 0;
}
