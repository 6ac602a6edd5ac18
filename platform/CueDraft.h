#pragma once
// A cue sheet as a reader found it, before TCueSheet settles which files it needs and where
// each track's audio lies: what the text reader and the FLAC CUESHEET block reader share.
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/CueTime.h"

// What the disc as a whole carries.
struct TCueDisc {
  QString Title;      // the album
  QString Performer;  // the artist and album artist
  QString Songwriter; // the composer
  QString Date;
  QString Genre;
  QString Comment;
  QString DiscNumber;
  QString TotalDiscs;
};

struct TCueIndex {
  int Number = 0; // 0 the pregap, 1 the track's start, then its inner marks
  int File = 0;   // into TCueDraft::Files
  TCueTime Time;  // from the start of its file
  int Line = 0;   // 0 when the sheet has no lines
};

struct TCueEntry {
  int Number = 0;
  QString Type; // "AUDIO" for the tracks that count, whatever else for those left out
  QString Title;
  QString Performer;
  QString Songwriter;
  int Line = 0; // of its TRACK line
  std::vector<TCueIndex> Indexes;

  bool Audio() const { return Type.compare(QLatin1String("AUDIO"), Qt::CaseInsensitive) == 0; }
};

struct TCueFileName {
  QString Name; // as the sheet writes it
  int Line = 0;
};

struct TCueDraft {
  QString Error; // "where: reason" of the first line that could not be read
  QStringList Notes;
  TCueDisc Disc;
  std::vector<TCueFileName> Files;
  std::vector<TCueEntry> Entries;
};
