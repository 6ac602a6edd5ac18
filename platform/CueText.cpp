#include "platform/CueText.h"

#include <QStringList>
#include <optional>

namespace {

// A number of one to three digits, as TRACK and INDEX write theirs.
std::optional<int> SmallNumber(const QString &word) {
  if (word.isEmpty() || word.size() > 3)
    return std::nullopt;
  int value = 0;
  for (const QChar c : word) {
    if (c < u'0' || c > u'9')
      return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

// mm:ss:ff: minutes as many as a long image needs, seconds below 60, frames below 75.
std::optional<TCueTime> ReadTime(const QString &word) {
  const QStringList parts = word.split(u':');
  if (parts.size() != 3)
    return std::nullopt;
  const int widths[3] = {6, 2, 2};
  std::int64_t values[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (parts[i].isEmpty() || parts[i].size() > widths[i])
      return std::nullopt;
    for (const QChar c : parts[i]) {
      if (c < u'0' || c > u'9')
        return std::nullopt;
      values[i] = values[i] * 10 + (c.unicode() - u'0');
    }
  }
  if (values[1] >= 60 || values[2] >= TCueTime::FramesPerSecond)
    return std::nullopt;
  return TCueTime{(values[0] * 60 + values[1]) * TCueTime::FramesPerSecond + values[2]};
}

// A quoted value is the text between the first and the last double quote, so that a quote a
// writer left unescaped inside stays; an unquoted one is the whole rest. None when the quote
// is not closed.
std::optional<QString> ReadValue(const QString &rest) {
  if (!rest.startsWith(u'"'))
    return rest;
  const qsizetype close = rest.lastIndexOf(u'"');
  if (close == 0)
    return std::nullopt;
  return rest.mid(1, close - 1);
}

QString Unclosed() { return QStringLiteral("the double quote is not closed"); }

class TSheetReader {
public:
  TSheetReader(const QString &where, bool embedded) : where_(where), embedded_(embedded) {}

  void Read(const QString &text);
  TCueDraft Draft;

private:
  // Each returns false, with Draft.Error set, when its line can't be read.
  bool ReadLine(const QString &line);
  bool ReadText(const QString &command, const QString &rest);
  bool ReadFile(const QString &rest);
  bool ReadTrack(const QString &rest);
  bool ReadIndex(const QString &rest);
  bool ReadGap(const QString &command, const QString &rest);
  void ReadRemark(const QString &rest);
  bool Fail(const QString &reason);
  QString At() const { return QStringLiteral("%1:%2").arg(where_).arg(line_); }

  QString where_;
  bool embedded_ = false;
  int line_ = 0;
  int file_ = -1; // the FILE the lines now speak of
};

void TSheetReader::Read(const QString &text) {
  QString body = text;
  body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  if (body.startsWith(QChar(0xFEFF)))
    body.remove(0, 1);
  if (embedded_)
    file_ = 0;
  const QStringList lines = body.split(u'\n');
  for (const QString &line : lines) {
    ++line_;
    if (!ReadLine(line))
      return;
  }
  if (embedded_ && Draft.Files.empty())
    Draft.Files.push_back({});
}

bool TSheetReader::ReadLine(const QString &line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty())
    return true;
  qsizetype end = 0;
  while (end < trimmed.size() && !trimmed[end].isSpace())
    ++end;
  const QString command = trimmed.left(end).toUpper();
  const QString rest = trimmed.mid(end).trimmed();
  if (command == QLatin1String("REM")) {
    ReadRemark(rest);
    return true;
  }
  if (command == QLatin1String("FILE"))
    return ReadFile(rest);
  if (command == QLatin1String("TRACK"))
    return ReadTrack(rest);
  if (command == QLatin1String("INDEX"))
    return ReadIndex(rest);
  if (command == QLatin1String("PREGAP") || command == QLatin1String("POSTGAP"))
    return ReadGap(command, rest);
  // CATALOG, ISRC, FLAGS, CDTEXTFILE and whatever else a writer adds say nothing we use.
  return ReadText(command, rest);
}

bool TSheetReader::ReadText(const QString &command, const QString &rest) {
  TCueEntry *track = Draft.Entries.empty() ? nullptr : &Draft.Entries.back();
  QString *field = nullptr;
  if (command == QLatin1String("TITLE"))
    field = track ? &track->Title : &Draft.Disc.Title;
  else if (command == QLatin1String("PERFORMER"))
    field = track ? &track->Performer : &Draft.Disc.Performer;
  else if (command == QLatin1String("SONGWRITER"))
    field = track ? &track->Songwriter : &Draft.Disc.Songwriter;
  else
    return true;
  const std::optional<QString> value = ReadValue(rest);
  if (!value)
    return Fail(Unclosed());
  *field = *value;
  return true;
}

void TSheetReader::ReadRemark(const QString &rest) {
  // A remark is a comment: one that can't be read is passed by. Only the disc's count.
  if (!Draft.Entries.empty())
    return;
  qsizetype end = 0;
  while (end < rest.size() && !rest[end].isSpace())
    ++end;
  const QString key = rest.left(end).toUpper();
  const std::optional<QString> value = ReadValue(rest.mid(end).trimmed());
  if (!value)
    return;
  TCueDisc &disc = Draft.Disc;
  const std::pair<const char *, QString *> fields[] = {
      {"DATE", &disc.Date},
      {"GENRE", &disc.Genre},
      {"COMMENT", &disc.Comment},
      {"DISCNUMBER", &disc.DiscNumber},
      {"TOTALDISCS", &disc.TotalDiscs},
  };
  for (const auto &[name, field] : fields)
    if (key == QLatin1String(name))
      *field = *value;
}

bool TSheetReader::ReadFile(const QString &rest) {
  // The word after the name says what the writer took the file for; its content decides.
  QString name;
  if (rest.startsWith(u'"')) {
    const qsizetype close = rest.lastIndexOf(u'"');
    if (close == 0)
      return Fail(Unclosed());
    name = rest.mid(1, close - 1);
  } else {
    qsizetype last = rest.size();
    while (last > 0 && !rest[last - 1].isSpace())
      --last;
    name = last == 0 ? rest : rest.left(last).trimmed();
  }
  if (name.isEmpty())
    return Fail(QStringLiteral("FILE names no file"));
  if (embedded_) {
    // It names the image the sheet was written for; the audio is the file that holds it.
    if (!Draft.Files.empty())
      return Fail(QStringLiteral("a sheet inside its audio file names one file only"));
    Draft.Files.push_back({name, line_});
    return true;
  }
  Draft.Files.push_back({name, line_});
  file_ = static_cast<int>(Draft.Files.size()) - 1;
  return true;
}

bool TSheetReader::ReadTrack(const QString &rest) {
  const QStringList words = rest.simplified().split(u' ', Qt::SkipEmptyParts);
  const std::optional<int> number = words.isEmpty() ? std::nullopt : SmallNumber(words[0]);
  if (!number || *number < 1 || *number > 99)
    return Fail(QStringLiteral("TRACK needs a number from 1 to 99"));
  if (words.size() < 2)
    return Fail(QStringLiteral("TRACK %1 has no type (AUDIO)").arg(words[0]));
  if (file_ < 0)
    return Fail(QStringLiteral("TRACK %1 comes before any FILE").arg(words[0]));
  TCueEntry entry;
  entry.Number = *number;
  entry.Type = words[1];
  entry.Line = line_;
  Draft.Entries.push_back(entry);
  return true;
}

bool TSheetReader::ReadIndex(const QString &rest) {
  const QStringList words = rest.simplified().split(u' ', Qt::SkipEmptyParts);
  const std::optional<int> number = words.isEmpty() ? std::nullopt : SmallNumber(words[0]);
  if (!number || *number > 99)
    return Fail(QStringLiteral("INDEX needs a number from 0 to 99"));
  const std::optional<TCueTime> time = words.size() == 2 ? ReadTime(words[1]) : std::nullopt;
  if (!time)
    return Fail(
        QStringLiteral("INDEX %1 needs a time as mm:ss:ff (75 frames a second)").arg(words[0]));
  if (Draft.Entries.empty())
    return Fail(QStringLiteral("INDEX %1 comes before any TRACK").arg(words[0]));
  Draft.Entries.back().Indexes.push_back({*number, file_, *time, line_});
  return true;
}

bool TSheetReader::ReadGap(const QString &command, const QString &rest) {
  const std::optional<TCueTime> time = ReadTime(rest);
  if (!time)
    return Fail(QStringLiteral("%1 needs a time as mm:ss:ff (75 frames a second)").arg(command));
  if (Draft.Entries.empty())
    return Fail(QStringLiteral("%1 comes before any TRACK").arg(command));
  // The silence it asks for is not in the audio; the tracks keep what the audio holds.
  Draft.Notes.append(QStringLiteral("%1: %2 %3 of track %4 is not in the audio and is left out")
                         .arg(At(), command, time->Text())
                         .arg(Draft.Entries.back().Number, 2, 10, QLatin1Char('0')));
  return true;
}

bool TSheetReader::Fail(const QString &reason) {
  Draft.Error = QStringLiteral("%1: %2").arg(At(), reason);
  return false;
}

} // namespace

TCueDraft ReadCueText(const QString &Text, const QString &Where, bool Embedded) {
  TSheetReader reader(Where, Embedded);
  reader.Read(Text);
  return reader.Draft;
}
