#include "sources/Mp3.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "platform/Id3v1Tag.h"
#include "platform/Id3v2Tag.h"
#include "sources/ToolText.h"
#include "sources/Wavinfo.h"

namespace {
// lame's "Frame#  2500/10000  128 kbps ..." row: the frames decoded and their total.
bool ReadFrameCounter(const QString &Row, double &Current, double &Total) {
  if (!Row.contains(QStringLiteral("Frame#")))
    return false;
  QString rest = Row.mid(6);
  rest.replace(u'/', u' ');
  const QStringList items = SplitItems(rest);
  if (items.size() < 2)
    return false;
  bool currentOk = false;
  bool totalOk = false;
  Current = items[0].toDouble(&currentOk);
  Total = items[1].toDouble(&totalOk);
  // Rows that are not lame's frame counter carry no usable figure.
  return currentOk && totalOk && Total > 0 && std::isfinite(Current);
}

// The samples in each frame of lame's input, from its row "input:  a.mp3  (48 kHz,
// 2 channels, MPEG-1 Layer III)"; 0 when no row says. A long name wraps the row on the
// screen, where the blank at the end of a row is lost.
int SamplesPerFrame(const QStringList &Rows) {
  static const QRegularExpression input(
      QStringLiteral(R"(input:.*?\bMPEG-(1|2|2\.5) ?Layer ?(III|II|I)\))"));
  const QRegularExpressionMatch match = input.match(Rows.join(QString()));
  if (!match.hasMatch())
    return 0;
  if (match.captured(2) == QStringLiteral("I"))
    return 384;
  return match.captured(2) == QStringLiteral("II") || match.captured(1) == QStringLiteral("1")
             ? 1152
             : 576;
}
} // namespace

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
    double current = 0;
    double total = 0;
    if (!ReadFrameCounter(row, current, total))
      continue;
    const double percent = std::floor(current * 100 / total + 0.5);
    // Written so that a NaN (an infinite count over an infinite total) is refused too.
    if (!(percent >= std::numeric_limits<int>::min() && percent <= std::numeric_limits<int>::max()))
      continue;
    ReportPercent(static_cast<int>(percent), highest);
  }
}

QString TMp3::DecodedShortfall() {
  // lame goes on when its writes fail and ends well, and past 2 GiB its header cannot say how
  // long the audio is: its own count of the frames it decoded is what the file must hold.
  const int perFrame = SamplesPerFrame(Cons.Lines);
  double frames = -1;
  for (const QString &row : Cons.Lines)
    if (double current = 0, total = 0; ReadFrameCounter(row, current, total))
      frames = current;
  TWavInfo info;
  info.SetFileName(TempWavName);
  if (perFrame == 0 || !(frames >= 0 && frames < 1e12) || info.GetBlockAlign() == 0 ||
      info.GetAudioBytes() < 0)
    return QString();
  const std::int64_t held = (info.GetAudioBytes() - info.GetMissingBytes()) / info.GetBlockAlign();
  const std::int64_t counted = std::int64_t(frames) * perFrame;
  // lame leaves out its decoder's delay (529 samples) and, by a LAME tag, the encoder's delay
  // and padding (12 bits each); it may count the tag's frame and hold back the last one.
  const std::int64_t trimmed = 529 + 2 * 4095 + 2 * perFrame;
  if (held >= counted - trimmed)
    return QString();
  return QStringLiteral(
             "lame.exe wrote %1 of the %2 samples of the %3 frames it decoded into "
             "%4: is that disk full?")
      .arg(held)
      .arg(counted)
      .arg(std::int64_t(frames))
      .arg(TempWavName.left(TempWavName.lastIndexOf(u'/') + 1));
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
  loudness_.AddTo(Tags);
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
  loudness_ = TReplayGain::Read([&tag](const QString &name) { return tag.GetUserText(name); });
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
