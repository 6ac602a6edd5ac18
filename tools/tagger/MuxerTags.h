#pragma once
#include "tools/tagger/TagRequest.h"

#include <string>
#include <utility>
#include <vector>

// Our tags as FFmpeg's metadata keys, which its MP4 muxer turns into iTunes atoms: a number
// and its total become one "n/total" value (trkn, disk).
std::vector<std::pair<std::string, std::string>> MuxerTags(const TagRequest::Tags &tags);
