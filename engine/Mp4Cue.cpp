// The job's cue tracks: each an image's range, the image decoded once for all its tracks.
#include "engine/Mp4.h"

#include "engine/CueSheets.h"
#include "engine/SourceFactory.h"
#include "sources/ImageTrack.h"

bool TMP4::AddCueTrack(const QString &Sheet, int Number) {
  CueError.clear();
  const std::optional<TCueSheet> sheet = LoadCueSheet(Sheet, true);
  if (!sheet) {
    CueError = Sheet + QStringLiteral(": carries no cue sheet");
    return false;
  }
  if (!sheet->IsValid()) {
    CueError = sheet->Error;
    return false;
  }
  const auto track = std::find_if(sheet->Tracks.begin(), sheet->Tracks.end(),
                                  [Number](const TCueTrack &t) { return t.Number == Number; });
  if (track == sheet->Tracks.end()) {
    CueError = QStringLiteral("%1: holds no AUDIO track %2").arg(sheet->Where).arg(Number);
    return false;
  }
  const QString image = sheet->Files[track->File];
  std::shared_ptr<TCueImage> &shared = cueImages_[image];
  if (!shared) {
    std::unique_ptr<TBase> decoder = NewSourceForContent(image, env_);
    if (!decoder || !decoder->CheckSource()) {
      cueImages_.erase(image);
      CueError = QStringLiteral("%1: %2 is not a WAV/FLAC/MP3/APE file").arg(sheet->Where, image);
      return false;
    }
    shared = std::make_shared<TCueImage>(std::move(decoder));
  }
  auto source = std::make_unique<TImageTrack>(env_, shared, *sheet,
                                              std::size_t(track - sheet->Tracks.begin()));
  source->UseFileNameAsTitle = UseFileNameAsTitle;
  Sources.push_back(std::move(source));
  return true;
}
