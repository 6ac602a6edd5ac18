#include "sources/Mp3.h"

#include <cmath>
#include <limits>

#include "platform/Id3v1Tag.h"
#include "platform/Id3v2Tag.h"
#include "sources/ToolText.h"

TMp3::TMp3(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Mp3; }

bool TMp3::IsOwnFile(const QString &Name) { return LowerExt(Name) == QStringLiteral(".mp3"); }

bool TMp3::StartDecode() {
  MakeTempName();
  const QString tool = ToolPath(QStringLiteral("lame.exe"));
  const QString commandLine = QuoteParam(tool) + QStringLiteral(" --decode ") +
                              QuoteParam(FileName) + u' ' + QuoteParam(TempWavName);
  return StartDecoder(tool, commandLine, [this](TObject *) { ReadProgress(Cons); });
}

void TMp3::ReadProgress(TCons &Runner) {
  Runner.Abort = Abort;
  int highest = 0;
  for (const QString &row : Runner.Lines) {
    if (!row.contains(QStringLiteral("Frame#")))
      continue;
    QString rest = row.mid(6);
    rest.replace(u'/', u' ');
    const QStringList items = SplitItems(rest);
    if (items.size() < 2)
      continue;
    bool currentOk = false;
    bool totalOk = false;
    const double current = items[0].toDouble(&currentOk);
    const double total = items[1].toDouble(&totalOk);
    // Rows that are not lame's frame counter carry no usable figure and change nothing.
    if (!currentOk || !totalOk || !(total > 0) || !std::isfinite(current))
      continue;
    const double percent = std::floor(current * 100 / total + 0.5);
    // Written so that a NaN (an infinite count over an infinite total) is refused too.
    if (!(percent >= std::numeric_limits<int>::min() && percent <= std::numeric_limits<int>::max()))
      continue;
    ReportPercent(static_cast<int>(percent), highest);
  }
}

void TMp3::ReadTags() {
  TagsFound = false;
  if (ReadId3v2Tags())
    TagsFound = true;
  else if (ReadId3v1Tags())
    TagsFound = true;

  if (Title.isEmpty() && UseFileNameAsTitle) {
    Title = NameAsTitle();
    // The title is the first of either tag's seven.
    if (!Tags.Entries.empty())
      Tags.Entries[0].Value = Title;
    else
      Tags.Add(QStringLiteral("Title"), Title);
  }
  TagValues = {Title, Artist, Track, Album, Comment, Genre, Year, QString()};
  // Only ID3v2 holds these; they follow the seven, whichever tag gave those.
  AddTag("Disc", more_.Disc);
  AddTag("AlbumArtist", more_.AlbumArtist);
  AddTag("Composer", more_.Composer);
  KeepCover(pictures_);
  pictures_.clear();
}

bool TMp3::ReadId3v2Tags() {
  TID3v2Tag tag;
  tag.LoadFromFile(FileName);
  Title = tag.GetUnicodeText(QStringLiteral("TIT2"));
  Artist = tag.GetUnicodeText(QStringLiteral("TPE1"));
  Track = tag.GetUnicodeText(QStringLiteral("TRCK"));
  Album = tag.GetUnicodeText(QStringLiteral("TALB"));
  Genre = tag.GetUnicodeText(QStringLiteral("TCON"));
  Year = tag.GetUnicodeText(QStringLiteral("TYER"));
  char language[3];
  QString description;
  Comment = tag.GetUnicodeComment(QStringLiteral("COMM"), language, description);
  AddSeven({0, 1, 2, 3, 5, 6, 4}); // the comment last
  more_ = {tag.GetUnicodeText(QStringLiteral("TPOS")), tag.GetUnicodeText(QStringLiteral("TPE2")),
           tag.GetUnicodeText(QStringLiteral("TCOM"))};
  pictures_ = tag.Pictures();
  return EndTagRead();
}

bool TMp3::ReadId3v1Tags() {
  TID3v1Tag tag;
  tag.LoadFromFile(FileName);
  Title = Id3v1TextToUnicode(tag.Title);
  Artist = Id3v1TextToUnicode(tag.Artist);
  Track = tag.Track == 0 ? QString() : QString::number(tag.Track);
  Album = Id3v1TextToUnicode(tag.Album);
  Comment = Id3v1TextToUnicode(tag.Comment);
  Genre = Id3v1TextToUnicode(tag.Genre);
  Year = Id3v1TextToUnicode(tag.Year);
  AddSeven();
  return EndTagRead();
}

bool TMp3::EndTagRead() {
  for (const QString *text : {&Title, &Artist, &Track, &Album, &Genre, &Year, &Comment})
    if (!text->isEmpty())
      return true;
  Tags.Entries.clear();
  return false;
}
