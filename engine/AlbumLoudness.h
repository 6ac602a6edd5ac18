#pragma once
// The album values of a separate run measured with --replaygain: an album is the run's files
// whose sources share a folder (a cue sheet's tracks that of their image), its loudness gated
// over all its files' blocks together, its peak the highest of theirs. Measured values go
// into an album's files only when none of its sources carries album values of its own: an
// album whose sources carry some keeps those, and its other files get none, since a measure
// of part of it would be on another scale than the carried values.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/LoudnessBlocks.h"
#include "sources/TagSet.h"

// A file the run saved, as the album step sees it.
struct TAlbumTrack {
  QString Output;
  QString Folder;                       // of its source
  const TTagSet *Tags = nullptr;        // its source's
  std::optional<LoudnessBlocks> Blocks; // its encoder's; none when they were not kept
};

// What the album step tags into one file: ReplayGainAlbumGain and ReplayGainAlbumPeak.
struct TAlbumTagging {
  std::size_t Track = 0; // index in the tracks given
  TTagSet Tags;
};

// The taggings for Tracks, each album's in the order of its files. An album of one file gets
// none (its track values say it all), nor does a silent one; one whose blocks are missing for
// a file gets none, and neither does one of carried and missing album values, each with a
// note in Notes.
std::vector<TAlbumTagging> AlbumTaggings(const std::vector<TAlbumTrack> &Tracks,
                                         QStringList &Notes);
