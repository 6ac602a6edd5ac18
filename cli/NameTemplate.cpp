/*
 * Splits a --name text into pieces and later joins the pieces, filled with values, into a relative
 * path. Parse checks the text and fills pieces_, which Expand walks in order. A '/' in a literal
 * starts a new name there, while a value passes through SanitizedValue and so stays within the
 * current name. Limits on length and the rule against empty names are applied last, to each
 * finished name.
 */
#include "cli/NameTemplate.h"

#include <algorithm>

namespace {

bool IsControl(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// ASCII digits only; an empty text is no number, which also refuses a ':' with nothing after it.
bool IsNumber(const QString &Text) {
  return !Text.isEmpty() &&
         std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

const QStringList &TNameTemplate::FieldNames() {
  static const QStringList names = {QStringLiteral("title"),     QStringLiteral("artist"),
                                    QStringLiteral("album"),     QStringLiteral("albumartist"),
                                    QStringLiteral("composer"),  QStringLiteral("genre"),
                                    QStringLiteral("year"),      QStringLiteral("track"),
                                    QStringLiteral("disc"),      QStringLiteral("tracktotal"),
                                    QStringLiteral("disctotal"), QStringLiteral("source"),
                                    QStringLiteral("n")};
  return names;
}

QString SanitizedValue(const QString &Value) {
  QString out = Value;
  for (QChar &c : out)
    if (c == u'/' || IsControl(c))
      c = TNameTemplate::ReplacementChar;
  // Only the first character needs changing: ".." becomes "_.", which no longer names the parent
  // folder.
  if (out.startsWith(u'.'))
    out[0] = TNameTemplate::ReplacementChar;
  return out;
}

QString CutToBytes(const QString &Text, int Bytes) {
  QByteArray utf8 = Text.toUtf8();
  if (utf8.size() <= Bytes)
    return Text;
  // Backs up while the first byte cut off is a continuation byte: "aé" is 61 C3 A9, so a cut at 2
  // moves to 1 and keeps "a".
  qsizetype end = Bytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
    --end;
  utf8.truncate(end);
  return QString::fromUtf8(utf8);
}

bool TNameTemplate::Parse(const QString &Text, QString &Error) {
  pieces_.clear();
  // Clears the pieces as well, so that IsEmpty holds after a failed parse.
  const auto fail = [&](const QString &why) {
    Error = QStringLiteral("--name ") + Text + QStringLiteral(": ") + why;
    pieces_.clear();
    return false;
  };
  QString literal;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    // Tested before the single braces, or "{{" would open a field.
    if ((c == u'{' || c == u'}') && i + 1 < Text.size() && Text[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == u'}')
      return fail(QStringLiteral("a '}' without its '{' (write \"}}\" for a brace)."));
    if (c != u'{') {
      literal += c;
      continue;
    }
    const qsizetype close = Text.indexOf(u'}', i);
    if (close < 0)
      return fail(QStringLiteral("a '{' without its '}'."));
    QString inner = Text.mid(i + 1, close - i - 1);
    TPiece field;
    const qsizetype colon = inner.indexOf(u':');
    if (colon >= 0) {
      const QString width = inner.mid(colon + 1);
      // At most two digits, so toInt cannot overflow; ":00" is accepted and pads nothing.
      if (!IsNumber(width) || width.size() > 2)
        return fail(QStringLiteral("\":%1\" is no width; pad with \":02\".").arg(width));
      field.Width = width.toInt();
      inner.truncate(colon);
    }
    field.Fields = inner.split(u'|');
    for (const QString &name : field.Fields)
      if (!FieldNames().contains(name))
        return fail(QStringLiteral("\"%1\" is no field; the fields are ").arg(name) +
                    FieldNames().join(QStringLiteral(", ")) + u'.');
    // The text gathered before the field goes in first, which keeps the pieces in the template's
    // order.
    if (!literal.isEmpty())
      pieces_.push_back({literal, {}, 0});
    literal.clear();
    pieces_.push_back(field);
    i = close;
  }
  if (!literal.isEmpty())
    pieces_.push_back({literal, {}, 0});
  if (pieces_.empty())
    return fail(QStringLiteral("the template is empty."));
  if (Text.startsWith(u'/'))
    return fail(QStringLiteral("the name is below the output folder: it cannot start with '/'."));
  if (Text.endsWith(u'/'))
    return fail(QStringLiteral("it ends in '/' and so names no file."));
  // Folders of the template's own text that would climb out of the output folder.
  for (const QString &part : Text.split(u'/'))
    if (part == QStringLiteral("..") || part == QStringLiteral("."))
      return fail(QStringLiteral("\"%1\" is no folder below the output folder.").arg(part));
  return true;
}

QString TNameTemplate::Expand(const TNameFields &Fields, const QString &Ext) const {
  // Starts with one empty name, so last() has something to append to from the first piece on.
  QStringList names{QString()};
  for (const TPiece &piece : pieces_) {
    if (piece.Fields.isEmpty()) {
      // "a/b" adds "a" to the current name and starts the next with "b".
      const QStringList parts = piece.Literal.split(u'/');
      names.last() += parts.front();
      for (qsizetype i = 1; i < parts.size(); ++i)
        names.append(parts[i]);
      continue;
    }
    QString value;
    // When no alternative has a value, the field adds nothing to the name.
    for (const QString &field : piece.Fields) {
      value = Fields.value(field).trimmed();
      if (!value.isEmpty())
        break;
    }
    // "7" with width 2 becomes "07"; "123" and "A1" stay as they are.
    if (piece.Width > 0 && IsNumber(value))
      value = value.rightJustified(piece.Width, u'0');
    names.last() += SanitizedValue(value);
  }
  const int extBytes = int(Ext.toUtf8().size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    QString &name = names[i];
    const bool file = i == names.size() - 1;
    // Only the last name carries Ext: with ".mp4" it may take 251 bytes, a folder 255.
    name = CutToBytes(name, MaxNameBytes - (file ? extBytes : 0));
    // Checked again after filling in, as Parse saw only the template: "{title}." without a title
    // leaves ".", which becomes "_".
    if (name.trimmed().isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
      name = QString(QChar(ReplacementChar));
  }
  return names.join(u'/') + Ext;
}
