#pragma once
#include "tools/tagger/TagRequest.h"

#include <optional>
#include <string>

// The loudness a player levels by, as iTunes-style freeform items: the four ReplayGain
// values ("replaygain_track_gain" = "-6.50 dB", peaks "0.988831") and Sound Check (iTunNORM),
// which Apple's players read in their place.
namespace LoudnessItems {

// Whether value is a number of the kind the replaygain key wants (a gain with or without
// " dB", a peak of zero or more).
bool Valid(const std::string &key, const std::string &value);

// The ten hexadecimal words of iTunNORM for a track gain in dB and its peak of full scale.
std::string SoundCheck(double gain, double peak);

// The items the file at path holds now, as request keys; empty ones left out. Read before a
// remux, which drops them.
TagRequest::Tags Read(const std::string &path);

// Stores the given values (keys as the request's) in the file, and iTunNORM from the track
// gain and peak; the items of values not given are left as they are. `shownName` is the name
// used in a message.
void Write(const std::string &path, const TagRequest::Tags &tags, const std::string &shownName);

} // namespace LoudnessItems
