#pragma once
// Cue sheets: the tracks of one audio image, or of one file per track, as a sheet file gives
// them or as a FLAC or APE file carries them, and which samples of its file each track holds.
// Nothing here throws: a bad sheet comes back with Error set ("where:line: reason"), before
// any audio is touched; Cut then checks the sheet against the audio's real length.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/CueDraft.h"
#include "platform/CueTime.h"

// One TRACK nn AUDIO.
struct TCueTrack {
  int Number = 0;
  QString Title;      // empty when the sheet gives none
  QString Performer;  // the track's own, else the disc's
  QString Songwriter; // the track's own, else the disc's
  int File = 0;       // its audio, an index into TCueSheet::Files
  // Its INDEX 01, or the start of the file for the first track in it: what lies in front of
  // track 1's INDEX 01 belongs to track 1.
  TCueTime Start;
  // The next track's INDEX 01 in the same file, so that a pregap (INDEX 00) ends the track
  // before it; none for the last track of a file, which runs to the file's end.
  std::optional<TCueTime> End;
  int Line = 0; // of its INDEX 01; 0 from a CUESHEET block
};

// What the caller learnt of one file of the sheet.
struct TCueAudio {
  std::uint32_t SampleRate = 0;
  std::int64_t Samples = 0; // per channel: the file's length in sample frames
};

// Samples [Start, End) of a track's file.
struct TCueRange {
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

struct TCueCut {
  QString Error;                 // empty when the audio fits the sheet
  std::vector<TCueRange> Ranges; // one per track, in the order of TCueSheet::Tracks
};

class TCueSheet {
public:
  // A sheet file, read whole. Its FILE names are looked for beside it (any letter case will
  // do); a missing one stands for the one file of the same name with another of Extensions
  // (lower case, with their dot: the kinds the caller accepts) when there is exactly one.
  static TCueSheet FromFile(const QString &SheetPath, const QStringList &Extensions);
  // The same from the sheet file's bytes: UTF-8 with or without its mark, UTF-16 after its
  // mark, else Windows-1252.
  static TCueSheet FromBytes(const QByteArray &Bytes, const QString &SheetPath,
                             const QStringList &Extensions);
  // A sheet its audio file carries (a FLAC's CUESHEET comment, an APE tag's Cuesheet item):
  // whatever its FILE line names, the audio is AudioPath.
  static TCueSheet FromEmbedded(const QString &Text, const QString &AudioPath);
  // What a FLAC file carries: its CUESHEET comment, else its CUESHEET block; none when it
  // carries neither.
  static std::optional<TCueSheet> FromFlac(const QString &FlacPath);

  bool IsValid() const { return Error.isEmpty(); }

  // Each track's samples, given every file's rate and length (Audio in the order of Files).
  // Refused, with the line of the index, when an index lies at or past its audio's end, or a
  // track would hold no sample at that rate.
  TCueCut Cut(const std::vector<TCueAudio> &Audio) const;

  QString Where; // the sheet as messages name it
  QString Error; // why the sheet can't be used; then nothing else is filled
  // What was left out or taken in place (tracks that are not audio, gaps the audio lacks, a
  // file of another extension), each "where:line: what".
  QStringList Notes;
  TCueDisc Disc;
  QStringList Files; // the audio files the tracks lie in, full paths, in the sheet's order
  std::vector<TCueTrack> Tracks; // the audio tracks, in the sheet's order
  int TotalTracks = 0;           // the highest audio track number

private:
  // Every index that lies in one of Files, for Cut's check against the audio's length.
  struct TMark {
    int File = 0;
    TCueTime Time;
    int Line = 0;
    QString Name; // "INDEX 01 of TRACK 03"
  };
  std::vector<TMark> marks_;

  // Which file the sheet's FILE entry means: its full path, or empty with Reason set; Note
  // says what was taken in place of a missing name.
  using TResolve = std::function<QString(const TCueFileName &Name, QString &Reason, QString &Note)>;
  // Checks what a reader found and settles the tracks' places.
  static TCueSheet Settle(const TCueDraft &Draft, const QString &Where, const TResolve &Resolve);
  QString At(int Line) const;
};
