/*
 * Groups a run's files by the folder of their source and works out one gain and one peak for each
 * group. AlbumTaggings collects the track indexes of each folder and passes them to TagAlbum,
 * which adds the same tag set for each file of the album or none at all. The two share the growing
 * lists of taggings and notes, so both keep the order of the albums.
 */
#include "engine/AlbumLoudness.h"

#include <QMap>
#include <algorithm>
#include <cmath>

#include "engine/MeasuredLoudness.h"

namespace {

bool CarriesAlbum(const TAlbumTrack &Track) {
  return Track.Tags && !LoudnessValue(*Track.Tags, QStringLiteral("ReplayGainAlbumGain")).isEmpty();
}

void TagAlbum(const std::vector<TAlbumTrack> &Tracks, const std::vector<std::size_t> &Album,
              std::vector<TAlbumTagging> &Taggings, QStringList &Notes) {
  if (Album.size() < 2)
    return;
  const QString &folder = Tracks[Album.front()].Folder;
  const auto carrying = std::count_if(
      Album.begin(), Album.end(), [&](std::size_t index) { return CarriesAlbum(Tracks[index]); });
  if (carrying > 0) {
    // The note is for mixed albums alone: with 1 of 3 sources carrying values it is written, with
    // 3 of 3 the album is left out silently.
    if (std::size_t(carrying) < Album.size())
      Notes.append(QStringLiteral("No album gain measured for %1: %2 of its %3 sources carry "
                                  "their own album values; the others' files get none.")
                       .arg(folder)
                       .arg(carrying)
                       .arg(Album.size()));
    return;
  }
  std::vector<const LoudnessBlocks *> blocks;
  double peak = 0;
  for (std::size_t index : Album) {
    const TAlbumTrack &track = Tracks[index];
    // One missing measure gives up the whole album. Nothing has gone into Taggings yet, so no
    // album is left half tagged.
    if (!track.Blocks) {
      Notes.append(QStringLiteral("No album gain measured for %1: the loudness of %2 was not kept.")
                       .arg(folder, track.Output));
      return;
    }
    blocks.push_back(&*track.Blocks);
    peak = std::max(peak, track.Blocks->Peak);
  }
  const double loudness = IntegratedLoudness(blocks);
  if (!std::isfinite(loudness))
    return;
  TTagSet tags;
  // The gain is the distance to -18 LUFS: a loudness of -14.23 gives -18 + 14.23, written "-3.77
  // dB".
  tags.Add(QStringLiteral("ReplayGainAlbumGain"),
           QString::number(-18.0 - loudness, 'f', 2) + QStringLiteral(" dB"));
  tags.Add(QStringLiteral("ReplayGainAlbumPeak"), QString::number(peak, 'f', 6));
  for (std::size_t index : Album)
    Taggings.push_back({index, tags});
}

} // namespace

std::vector<TAlbumTagging> AlbumTaggings(const std::vector<TAlbumTrack> &Tracks,
                                         QStringList &Notes) {
  // The albums in the order of their first files.
  QStringList folders;
  // The map sorts by folder name; the list of folders beside it keeps the order in which they were
  // first seen.
  QMap<QString, std::vector<std::size_t>> albums;
  for (std::size_t i = 0; i < Tracks.size(); ++i) {
    if (!albums.contains(Tracks[i].Folder))
      folders.append(Tracks[i].Folder);
    albums[Tracks[i].Folder].push_back(i);
  }
  std::vector<TAlbumTagging> taggings;
  for (const QString &folder : std::as_const(folders))
    TagAlbum(Tracks, albums[folder], taggings, Notes);
  return taggings;
}
