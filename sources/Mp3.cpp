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
    const QString entry = QStringLiteral("-meta:Title=") + QuoteParam(Title);
    if (!MetaParams.isEmpty())
      MetaParams[0] = entry;
    else
      MetaParams.append(entry);
  }
  for (qsizetype i = 0; i < MetaParams.size() && i < qsizetype(TagValues.size()); ++i)
    TagValues[static_cast<std::size_t>(i)] = MetaParams[i];
  // Only ID3v2 holds these; they follow the seven, whichever tag gave those.
  AddMeta("Disc", more_.Disc);
  AddMeta("AlbumArtist", more_.AlbumArtist);
  AddMeta("Composer", more_.Composer);
  KeepCover(pictures_);
  pictures_.clear();
}

bool TMp3::ReadId3v2Tags() {
  TID3v2Tag tag;
  tag.LoadFromFile(FileName);
  Title = tag.GetUnicodeText(QStringLiteral("TIT2"));
  MetaParams.append(QStringLiteral("-meta:Title=") + QuoteParam(Title));
  Artist = tag.GetUnicodeText(QStringLiteral("TPE1"));
  MetaParams.append(QStringLiteral("-meta:Artist=") + QuoteParam(Artist));
  Track = tag.GetUnicodeText(QStringLiteral("TRCK"));
  MetaParams.append(QStringLiteral("-meta:Track=") + QuoteParam(Track));
  Album = tag.GetUnicodeText(QStringLiteral("TALB"));
  MetaParams.append(QStringLiteral("-meta:Album=") + QuoteParam(Album));
  Genre = tag.GetUnicodeText(QStringLiteral("TCON"));
  MetaParams.append(QStringLiteral("-meta:Genre=") + QuoteParam(Genre));
  Year = tag.GetUnicodeText(QStringLiteral("TYER"));
  MetaParams.append(QStringLiteral("-meta:Year=") + QuoteParam(Year));
  char language[3];
  QString description;
  Comment = tag.GetUnicodeComment(QStringLiteral("COMM"), language, description);
  MetaParams.append(QStringLiteral("-meta:Comment=") + QuoteParam(Comment));
  more_ = {tag.GetUnicodeText(QStringLiteral("TPOS")), tag.GetUnicodeText(QStringLiteral("TPE2")),
           tag.GetUnicodeText(QStringLiteral("TCOM"))};
  pictures_ = tag.Pictures();
  return EndTagRead();
}

bool TMp3::ReadId3v1Tags() {
  TID3v1Tag tag;
  tag.LoadFromFile(FileName);
  Title = Id3v1TextToUnicode(tag.Title);
  MetaParams.append(QStringLiteral("-meta:Title=") + QuoteParam(Title));
  Artist = Id3v1TextToUnicode(tag.Artist);
  MetaParams.append(QStringLiteral("-meta:Artist=") + QuoteParam(Artist));
  Track = tag.Track == 0 ? QString() : QString::number(tag.Track);
  MetaParams.append(QStringLiteral("-meta:Track=") + QuoteParam(Track));
  Album = Id3v1TextToUnicode(tag.Album);
  MetaParams.append(QStringLiteral("-meta:Album=") + QuoteParam(Album));
  Comment = Id3v1TextToUnicode(tag.Comment);
  MetaParams.append(QStringLiteral("-meta:Comment=") + QuoteParam(Comment));
  Genre = Id3v1TextToUnicode(tag.Genre);
  MetaParams.append(QStringLiteral("-meta:Genre=") + QuoteParam(Genre));
  Year = Id3v1TextToUnicode(tag.Year);
  MetaParams.append(QStringLiteral("-meta:Year=") + QuoteParam(Year));
  return EndTagRead();
}

bool TMp3::EndTagRead() {
  for (const QString *text : {&Title, &Artist, &Track, &Album, &Genre, &Year, &Comment})
    if (!text->isEmpty())
      return true;
  MetaParams.clear();
  return false;
}
