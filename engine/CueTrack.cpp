/*
 * Turns a sheet's path and a track number into a source that decodes from a shared image. The
 * sheet is loaded and checked first, then the track is looked up, and only then is the image
 * opened or taken from Images.
 */
#include "engine/CueTrack.h"

#include <algorithm>

#include "engine/CueSheets.h"
#include "engine/SourceFactory.h"
#include "sources/ImageTrack.h"

std::unique_ptr<TBase> NewCueTrack(const QString &Sheet, int Number, const TEnvironment &Env,
                                   TCueImages &Images, QString &Error) {
  Error.clear();
  const std::optional<TCueSheet> sheet = LoadCueSheet(Sheet, true);
  if (!sheet) {
    Error = Sheet + QStringLiteral(": carries no cue sheet");
    return nullptr;
  }
  if (!sheet->IsValid()) {
    Error = sheet->Error;
    return nullptr;
  }
  const auto track = std::find_if(sheet->Tracks.begin(), sheet->Tracks.end(),
                                  [Number](const TCueTrack &t) { return t.Number == Number; });
  if (track == sheet->Tracks.end()) {
    Error = QStringLiteral("%1: holds no AUDIO track %2").arg(sheet->Where).arg(Number);
    return nullptr;
  }
  const QString image = sheet->Files[track->File];
  // Looking up a new image adds an empty entry, which the code below must fill or erase, or a null
  // image would stay in the map.
  std::shared_ptr<TCueImage> &shared = Images[image];
  if (!shared) {
    std::unique_ptr<TBase> decoder = NewSourceForContent(image, Env);
    if (!decoder || !decoder->CheckSource()) {
      Images.erase(image);
      Error = QStringLiteral("%1: %2 is not a WAV/FLAC/MP3/APE file").arg(sheet->Where, image);
      return nullptr;
    }
    shared = std::make_shared<TCueImage>(std::move(decoder));
  }
  // The track is passed by its position, not its number: in a sheet holding tracks 2 and 3, number
  // 3 is position 1.
  return std::make_unique<TImageTrack>(Env, shared, *sheet,
                                       std::size_t(track - sheet->Tracks.begin()));
}
