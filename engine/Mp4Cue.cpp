// The job's cue tracks: each an image's range, the image decoded once for all its tracks.
#include "engine/Mp4.h"

bool TMP4::AddCueTrack(const QString &Sheet, int Number) {
  std::unique_ptr<TBase> source = NewCueTrack(Sheet, Number, env_, cueImages_, CueError);
  if (!source)
    return false;
  source->UseFileNameAsTitle = UseFileNameAsTitle;
  Sources.push_back(std::move(source));
  return true;
}
