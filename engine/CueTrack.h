#pragma once
// A track of a cue sheet as a source, its image shared with the sheet's other tracks: the
// job's tracks are decoded from it, and vorlix-cli reads a track's tags from it for its name.
#include <QString>
#include <map>
#include <memory>

#include "platform/Environment.h"
#include "sources/Base.h"
#include "sources/CueImage.h"

using TCueImages = std::map<QString, std::shared_ptr<TCueImage>>; // by the image's file

// Track Number of Sheet's sheet, taking its image from Images or adding it there; none, with
// Error saying where and why, when the sheet can't be used or holds no such track.
std::unique_ptr<TBase> NewCueTrack(const QString &Sheet, int Number, const TEnvironment &Env,
                                   TCueImages &Images, QString &Error);
