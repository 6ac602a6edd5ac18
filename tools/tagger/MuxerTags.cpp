#include "tools/tagger/MuxerTags.h"

namespace {

std::string Get(const TagRequest::Tags &tags, const char *key) {
  const auto found = tags.find(key);
  return found == tags.end() ? std::string() : found->second;
}

// A number that already holds its total ("3/12") keeps it.
std::string WithTotal(const std::string &number, const std::string &total) {
  if (total.empty() || number.find('/') != std::string::npos)
    return number;
  return (number.empty() ? "0" : number) + "/" + total;
}

} // namespace

std::vector<std::pair<std::string, std::string>> MuxerTags(const TagRequest::Tags &tags) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto &[key, value] : tags) {
    if (key == "track" || key == "tracktotal" || key == "disc" || key == "disctotal")
      continue;
    if (key == "year")
      result.emplace_back("date", value);
    else if (key == "albumartist")
      result.emplace_back("album_artist", value);
    else
      result.emplace_back(key, value);
  }
  const std::string track = WithTotal(Get(tags, "track"), Get(tags, "tracktotal"));
  if (!track.empty())
    result.emplace_back("track", track);
  const std::string disc = WithTotal(Get(tags, "disc"), Get(tags, "disctotal"));
  if (!disc.empty())
    result.emplace_back("disc", disc);
  return result;
}
