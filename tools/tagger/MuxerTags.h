#pragma once
#include "tools/tagger/TagRequest.h"

#include <string>
#include <utility>
#include <vector>

// Our tags as FFmpeg's metadata keys, which its MP4 muxer turns into iTunes atoms: a number
// and its total become one "n/total" value (trkn, disk).
std::vector<std::pair<std::string, std::string>> MuxerTags(const TagRequest::Tags &tags);

// FFmpeg's muxer writes no trkn or disk without a number, so a total given alone (a source
// that names its album's track count but not its place, the disc total a combined file's
// chapters share) is stored here as 0 of total.
// `shownName` is the name used in a message.
void WriteLoneTotals(const std::string &path, const TagRequest::Tags &tags,
                     const std::string &shownName);

// What FFmpeg's muxer makes of MuxerTags(tags), written into the file at path by TagLib over
// the items it holds: each given value replaces its item, a number of 0 removes it, and
// `dropTrack` removes the track number whatever is given. `shownName` is the name used in a
// message.
void WriteMuxerItems(const std::string &path, const TagRequest::Tags &tags, bool dropTrack,
                     const std::string &shownName);
