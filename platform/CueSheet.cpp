/*
 * Turns a cue sheet, from a file of its own or from inside an audio file, into audio tracks with
 * their files, and then into sample ranges. The From functions each obtain a draft and pass it to
 * Settle with a callback that finds the audio files. Settle checks the order of the draft before
 * anything else, since its later steps rely on it, and leaves an open end on a track that runs to
 * the end of its file. Cut comes last, once the lengths of the files are known, and fills in those
 * ends. Failures travel as text in Error.
 */
#include "platform/CueSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "platform/CueText.h"
#include "platform/FlacCueBlock.h"
#include "platform/FlacTag.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// A sheet is a few kilobytes; anything this large is not one, and is not read into memory.
constexpr qint64 MostSheetBytes = 1 << 20;

QString TwoDigits(int number) { return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')); }

QString IndexName(const TCueIndex &index, const TCueEntry &entry) {
  return QStringLiteral("INDEX %1 of TRACK %2")
      .arg(TwoDigits(index.Number), TwoDigits(entry.Number));
}

// The file a sheet names, beside the sheet. Names written on Windows may use backslashes
// and drive letters; the letter case may differ from the file's.
QString FindSheetFile(const QString &sheetFolder, const QString &written,
                      const QStringList &extensions, QString &reason, QString &note) {
  QString name = written;
  name.replace(u'\\', u'/');
  // A drive path means nothing here, so only its last part is kept: C:\Music\Album.wav is sought
  // as Album.wav beside the sheet.
  if (name.size() > 2 && name[1] == u':' && name[2] == u'/' && name[0].isLetter())
    name = QFileInfo(name).fileName();
  const QFileInfo named(QDir(sheetFolder).filePath(name));
  const QString folder = named.path();
  const QString found = FindFileNoCase(folder, named.fileName());
  if (!found.isEmpty() && FileExists(found))
    return found;
  // A sheet written for Album.wav beside the Album.flac it was packed into.
  QStringList candidates;
  // Only the last suffix is cut, so Vol.1.wav is matched by Vol.1.flac and not by Vol.flac.
  const QString base = named.completeBaseName();
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString &entry : entries) {
    const QFileInfo info(entry);
    // The suffix is lowered and given its dot before the lookup, so the extensions passed in must
    // look like ".flac".
    if (info.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 &&
        extensions.contains(QLatin1Char('.') + info.suffix().toLower()))
      candidates.append(entry);
  }
  // A substitute is taken only when there is exactly one; with Album.flac and Album.mp3 both
  // accepted, the choice is left to the user through the reason.
  if (candidates.size() == 1) {
    note =
        QStringLiteral("\"%1\" is missing; %2 is taken in its place").arg(written, candidates[0]);
    return QDir(folder).filePath(candidates[0]);
  }
  reason = candidates.isEmpty()
               ? QStringLiteral("the file \"%1\" is missing").arg(written)
               : QStringLiteral("the file \"%1\" is missing, and %2 could each stand for it")
                     .arg(written, candidates.join(QLatin1String(", ")));
  return QString();
}

// The result points into the entry, so it lasts only as long as the draft. Null means the track
// has no INDEX 01, which OrderFault rules out for audio tracks.
const TCueIndex *StartOf(const TCueEntry &entry) {
  for (const TCueIndex &index : entry.Indexes)
    if (index.Number == 1)
      return &index;
  return nullptr;
}

// Why the draft's tracks and indexes are out of order, with the line; empty when they rise:
// track numbers, index numbers within a track, and places within a file, each track
// starting after the one before it in the same file.
QString OrderFault(const TCueDraft &draft, int &line) {
  // The last place seen in one file. Starting at -1 lets a first index at 0 pass both the order
  // check and the equal-start check.
  struct TLast {
    std::int64_t Units = -1;
    QString Name;
    std::int64_t StartUnits = -1;
    int StartTrack = 0;
  };
  std::map<int, TLast> last;
  const TCueEntry *previous = nullptr;
  for (const TCueEntry &entry : draft.Entries) {
    line = entry.Line;
    if (previous != nullptr && entry.Number <= previous->Number)
      return QStringLiteral("TRACK %1 follows TRACK %2")
          .arg(TwoDigits(entry.Number), TwoDigits(previous->Number));
    previous = &entry;
    // Below any index number a sheet uses, so that INDEX 00 can come first.
    int number = -1;
    for (const TCueIndex &index : entry.Indexes) {
      line = index.Line;
      const QString name = IndexName(index, entry);
      if (index.Number <= number)
        return QStringLiteral("%1 follows INDEX %2").arg(name, TwoDigits(number));
      number = index.Number;
      TLast &file = last[index.File];
      // Equal places pass here, so INDEX 00 and INDEX 01 may coincide. Two INDEX 01 at one place
      // are refused below, as the earlier track would be empty.
      if (index.Time.Units < file.Units)
        return QStringLiteral("%1 (%2) comes before %3 (%4)")
            .arg(name, index.Time.Text(), file.Name,
                 TCueTime{file.Units, index.Time.PerSecond}.Text());
      if (index.Number == 1 && index.Time.Units == file.StartUnits)
        return QStringLiteral("TRACK %1 starts where TRACK %2 starts (%3)")
            .arg(TwoDigits(entry.Number), TwoDigits(file.StartTrack), index.Time.Text());
      file.Units = index.Time.Units;
      file.Name = name;
      if (index.Number == 1) {
        file.StartUnits = index.Time.Units;
        file.StartTrack = entry.Number;
      }
    }
    line = entry.Line;
    // A data track may lack INDEX 01; an audio track may not, because Settle dereferences its
    // start without a check.
    if (entry.Audio() && StartOf(entry) == nullptr)
      return QStringLiteral("TRACK %1 has no INDEX 01").arg(TwoDigits(entry.Number));
  }
  return QString();
}

} // namespace

QString TCueSheet::At(int Line) const {
  return Line > 0 ? QStringLiteral("%1:%2").arg(Where).arg(Line) : Where;
}

TCueSheet TCueSheet::Settle(const TCueDraft &Draft, const QString &Where, const TResolve &Resolve) {
  TCueSheet sheet;
  sheet.Where = Where;
  // Builds a new sheet, so that files and notes gathered before the failure do not go out with the
  // error.
  const auto fail = [&sheet](int line, const QString &reason) {
    TCueSheet failed;
    failed.Where = sheet.Where;
    failed.Error = QStringLiteral("%1: %2").arg(sheet.At(line), reason);
    return failed;
  };
  if (!Draft.Error.isEmpty()) {
    sheet.Error = Draft.Error;
    return sheet;
  }
  int line = 0;
  if (const QString fault = OrderFault(Draft, line); !fault.isEmpty())
    return fail(line, fault);

  // The files the audio tracks start in, in the order they are first needed; others (those
  // of data tracks only) need not even exist.
  std::map<int, int> fileOf;
  // Maps a file's position in the draft to its position in sheet.Files: if only the draft's file 2
  // holds audio, it becomes file 0. Resolve runs once for each such file, however many tracks
  // share it.
  for (const TCueEntry &entry : Draft.Entries) {
    if (!entry.Audio()) {
      sheet.Notes.append(QStringLiteral("%1: TRACK %2 %3 is not audio and is left out")
                             .arg(sheet.At(entry.Line), TwoDigits(entry.Number), entry.Type));
      continue;
    }
    const int file = StartOf(entry)->File;
    if (fileOf.contains(file))
      continue;
    const TCueFileName &name = Draft.Files[static_cast<std::size_t>(file)];
    QString reason;
    QString note;
    const QString path = Resolve(name, reason, note);
    if (path.isEmpty())
      return fail(name.Line, reason);
    if (!note.isEmpty())
      sheet.Notes.append(QStringLiteral("%1: %2").arg(sheet.At(name.Line), note));
    fileOf[file] = static_cast<int>(sheet.Files.size());
    sheet.Files.append(path);
  }
  sheet.Notes.append(Draft.Notes);
  // Each audio track has added its file or found it already there, so an empty list means there
  // was no audio track.
  if (sheet.Files.isEmpty())
    return fail(0, QStringLiteral("the sheet holds no AUDIO track"));

  // Each file's track starts, audio or not, in order: each ends the track before it.
  std::map<int, std::vector<const TCueIndex *>> starts;
  // Data tracks count here too, since an audio track must stop where a data track begins in the
  // same file.
  for (const TCueEntry &entry : Draft.Entries)
    if (const TCueIndex *start = StartOf(entry))
      starts[start->File].push_back(start);
  for (const TCueEntry &entry : Draft.Entries) {
    // Marks are kept for data tracks and inner indexes as well, so that Cut can check every place
    // the sheet gives in a file it needs.
    for (const TCueIndex &index : entry.Indexes)
      if (fileOf.contains(index.File))
        sheet.marks_.push_back(
            {fileOf[index.File], index.Time, index.Line, IndexName(index, entry)});
    if (!entry.Audio())
      continue;
    const TCueIndex *start = StartOf(entry);
    const std::vector<const TCueIndex *> &inFile = starts[start->File];
    // This compares addresses, which works because both sides come from StartOf on the same
    // entries of the draft.
    const auto at = std::find(inFile.begin(), inFile.end(), start);
    TCueTrack track;
    track.Number = entry.Number;
    track.Title = entry.Title;
    track.Performer = entry.Performer.isEmpty() ? Draft.Disc.Performer : entry.Performer;
    track.Songwriter = entry.Songwriter.isEmpty() ? Draft.Disc.Songwriter : entry.Songwriter;
    track.File = fileOf[start->File];
    // The first track in a file takes in whatever precedes its INDEX 01: with that index at two
    // seconds, the track still starts at 0 and no audio is dropped.
    track.Start = at == inFile.begin() ? TCueTime{0, start->Time.PerSecond} : start->Time;
    // The end is the next track's INDEX 01, not its INDEX 00, so a pregap belongs to the track
    // before it. With no next start, End stays unset.
    if (at + 1 != inFile.end())
      track.End = (*(at + 1))->Time;
    track.Line = start->Line;
    sheet.Tracks.push_back(track);
    // The highest track number, not a count: audio tracks 1, 2 and 5 give 5.
    sheet.TotalTracks = std::max(sheet.TotalTracks, entry.Number);
  }
  sheet.Disc = Draft.Disc;
  return sheet;
}

// Audio must hold one entry for each of Files, in the same order. The result has either one range
// per track, in the order of Tracks, or an Error and no ranges.
TCueCut TCueSheet::Cut(const std::vector<TCueAudio> &Audio) const {
  TCueCut cut;
  if (!IsValid()) {
    cut.Error = Error;
    return cut;
  }
  if (Audio.size() != static_cast<std::size_t>(Files.size())) {
    cut.Error = QStringLiteral("%1: the lengths of %2 files are given for %3")
                    .arg(Where)
                    .arg(Audio.size())
                    .arg(Files.size());
    return cut;
  }
  for (std::size_t i = 0; i < Audio.size(); ++i)
    if (Audio[i].SampleRate == 0 || Audio[i].Samples < 0) {
      cut.Error =
          QStringLiteral("%1: the length of %2 is not known").arg(Where, Files[qsizetype(i)]);
      return cut;
    }
  for (const TMark &mark : marks_) {
    const TCueAudio &audio = Audio[static_cast<std::size_t>(mark.File)];
    // A mark exactly at the end fails too: in 441000 samples at 44100 Hz, ten seconds is sample
    // 441000, one beyond the last.
    if (mark.Time.Sample(audio.SampleRate) >= audio.Samples) {
      cut.Error = QStringLiteral("%1: %2 (%3) lies past the end of %4 (%5)")
                      .arg(At(mark.Line), mark.Name, mark.Time.Text(),
                           QFileInfo(Files[mark.File]).fileName(),
                           TCueTime::OfSamples(audio.Samples, audio.SampleRate).Text());
      return cut;
    }
  }
  for (const TCueTrack &track : Tracks) {
    const TCueAudio &audio = Audio[static_cast<std::size_t>(track.File)];
    const TCueRange range{track.Start.Sample(audio.SampleRate),
                          track.End ? track.End->Sample(audio.SampleRate) : audio.Samples};
    // Two different times can still fall on the same sample when the file's rate is coarser than
    // the sheet's time units.
    if (range.Start >= range.End) {
      cut.Error = QStringLiteral("%1: TRACK %2 holds no sample at %3 Hz")
                      .arg(At(track.Line), TwoDigits(track.Number))
                      .arg(audio.SampleRate);
      // Drops the ranges of the tracks already done, so a caller never gets part of a cut.
      cut.Ranges.clear();
      return cut;
    }
    cut.Ranges.push_back(range);
  }
  return cut;
}

TCueSheet TCueSheet::FromBytes(const QByteArray &Bytes, const QString &SheetPath,
                               const QStringList &Extensions) {
  const QString text =
      DecodeTextFile(std::string_view(Bytes.constData(), std::size_t(Bytes.size())));
  const QString folder = QFileInfo(SheetPath).absolutePath();
  // Settle calls the callback only while it runs and does not keep it, so capturing the local
  // folder by reference holds.
  return Settle(ReadCueText(text, SheetPath, false), SheetPath,
                [&](const TCueFileName &name, QString &reason, QString &note) {
                  return FindSheetFile(folder, name.Name, Extensions, reason, note);
                });
}

TCueSheet TCueSheet::FromFile(const QString &SheetPath, const QStringList &Extensions) {
  QFile file(SheetPath);
  TCueSheet failed;
  failed.Where = SheetPath;
  if (!file.open(QIODevice::ReadOnly)) {
    failed.Error = QStringLiteral("%1: can't be read: %2").arg(SheetPath, file.errorString());
    return failed;
  }
  if (file.size() > MostSheetBytes) {
    failed.Error = QStringLiteral("%1: too large for a cue sheet").arg(SheetPath);
    return failed;
  }
  // The read is bounded as well, so a file that grows after the size check can't bring in more
  // than one byte over the limit.
  return FromBytes(file.read(MostSheetBytes + 1), SheetPath, Extensions);
}

// Whatever file names the embedded text gives, they all resolve to the audio file that carries it.
TCueSheet TCueSheet::FromEmbedded(const QString &Text, const QString &AudioPath) {
  const QString where = QStringLiteral("%1 (its cue sheet)").arg(AudioPath);
  return Settle(ReadCueText(Text, where, true), where,
                [&](const TCueFileName &, QString &, QString &) { return AudioPath; });
}

// The tag's text goes before the block. The first value that is not blank decides, even when its
// sheet turns out to have an error; the block is read only if there is no such value. Nothing is
// returned when neither is found, which differs from a sheet with an Error.
std::optional<TCueSheet> TCueSheet::FromFlac(const QString &FlacPath) {
  TFlacTag tag;
  if (tag.LoadFromFile(FlacPath))
    for (const QString &text : tag.Values(QStringLiteral("CUESHEET")))
      if (!text.trimmed().isEmpty())
        return FromEmbedded(text, FlacPath);
  const std::optional<TCueDraft> block = ReadFlacCueBlock(FlacPath);
  if (!block)
    return std::nullopt;
  return Settle(*block, QStringLiteral("%1 (its CUESHEET block)").arg(FlacPath),
                [&](const TCueFileName &, QString &, QString &) { return FlacPath; });
}
