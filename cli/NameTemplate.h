#pragma once
// Output paths made from tags, as --name gives them: "{albumartist|artist}/{album}/{track:02}
// {title}". A field takes the first of its alternatives that has a value; ":02" pads a number
// with zeros to two digits; "{{" and "}}" are braces. A '/' of the template makes a folder;
// one inside a value does not.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// Field names to values; a field that is missing or empty has no value.
using TNameFields = QHash<QString, QString>;

class TNameTemplate {
public:
  // False, with Error saying why, for a text that names no file below the output folder.
  bool Parse(const QString &Text, QString &Error);
  bool IsEmpty() const { return pieces_.empty(); }
  // The path below the output folder with Ext appended: each folder and file name made of
  // the template's text and the values, a '/', a control character or a leading dot of a
  // value replaced by ReplacementChar, an empty name by ReplacementChar too, and each name
  // cut to MaxNameBytes at a character boundary (the file name's own part, before Ext).
  QString Expand(const TNameFields &Fields, const QString &Ext) const;

  static const QStringList &FieldNames();
  static constexpr char16_t ReplacementChar = u'_';
  static constexpr int MaxNameBytes = 255;

private:
  struct TPiece {
    QString Literal;    // for text
    QStringList Fields; // for a field: its alternatives, the first with a value taken
    int Width = 0;      // zero-padded to this many digits when the value is a number
  };
  std::vector<TPiece> pieces_;
};

// A value as a name part: no '/', no control character, no leading dot.
QString SanitizedValue(const QString &Value);
// Text cut to at most Bytes bytes of UTF-8, not inside a character.
QString CutToBytes(const QString &Text, int Bytes);
