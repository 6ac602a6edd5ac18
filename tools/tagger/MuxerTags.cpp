/*
 * Turns the request's tags into the keys and values FFmpeg's MP4 muxer takes, and can also store
 * those values in an existing file through TagLib. WriteMuxerItems calls MuxerTags itself, so both
 * routes start from the same pairs. WriteLoneTotals works from the raw tags instead and covers
 * totals that have no number. On one file it has to run after WriteMuxerItems, which would remove
 * the item it stores.
 */
#include "tools/tagger/MuxerTags.h"

#include "tools/common/ToolError.h"

#include <cstdlib>
#include <map>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <tuple>

namespace {

std::string Get(const TagRequest::Tags &tags, const char *key) {
  const auto found = tags.find(key);
  return found == tags.end() ? std::string() : found->second;
}

// A number that already holds its total ("3/12") keeps it.
std::string WithTotal(const std::string &number, const std::string &total) {
  // Without a total the number passes through, even when empty, which MuxerTags takes as nothing
  // to write. With a total of 12, "3" becomes "3/12" and an empty number becomes "0/12".
  if (total.empty() || number.find('/') != std::string::npos)
    return number;
  return (number.empty() ? "0" : number) + "/" + total;
}

} // namespace

std::vector<std::pair<std::string, std::string>> MuxerTags(const TagRequest::Tags &tags) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto &[key, value] : tags) {
    // FFmpeg's muxer writes no freeform items; the loudness ones are written after it.
    if (key == "track" || key == "tracktotal" || key == "disc" || key == "disctotal" ||
        key.rfind("replaygain", 0) == 0)
      continue;
    if (key == "year")
      result.emplace_back("date", value);
    else if (key == "albumartist")
      result.emplace_back("album_artist", value);
    else
      result.emplace_back(key, value);
  }
  // Built after the loop because each value is joined from two keys, either of which may be
  // missing.
  const std::string track = WithTotal(Get(tags, "track"), Get(tags, "tracktotal"));
  if (!track.empty())
    result.emplace_back("track", track);
  const std::string disc = WithTotal(Get(tags, "disc"), Get(tags, "disctotal"));
  if (!disc.empty())
    result.emplace_back("disc", disc);
  return result;
}

void WriteMuxerItems(const std::string &path, const TagRequest::Tags &tags, bool dropTrack,
                     const std::string &shownName) {
  static const std::map<std::string, const char *> atoms = {
      {"title", "\251nam"},     {"artist", "\251ART"},   {"album", "\251alb"},
      {"comment", "\251cmt"},   {"genre", "\251gen"},    {"date", "\251day"},
      {"album_artist", "aART"}, {"composer", "\251wrt"}, {"track", "trkn"},
      {"disc", "disk"}};
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag())
    throw ToolError("cannot write the tags of \"" + shownName + "\"");
  TagLib::MP4::Tag &tag = *file.tag();
  if (dropTrack)
    tag.removeItem("trkn");
  for (const auto &[key, value] : MuxerTags(tags)) {
    const auto atom = atoms.find(key);
    if (atom == atoms.end())
      continue;
    if (key == "track" || key == "disc") {
      const auto slash = value.find('/');
      // atoi stops at the slash, so "3/12" gives number 3 and total 12, and a plain "3" gives
      // total 0. "0/12" ends in the removal below, which leaves a lone total to WriteLoneTotals.
      const int number = std::atoi(value.c_str());
      const int total = slash == std::string::npos ? 0 : std::atoi(value.c_str() + slash + 1);
      if (number)
        tag.setItem(atom->second, TagLib::MP4::Item(number, total));
      else
        tag.removeItem(atom->second);
    } else {
      tag.setItem(
          atom->second,
          TagLib::MP4::Item(TagLib::StringList(TagLib::String(value, TagLib::String::UTF8))));
    }
  }
  if (!file.save())
    throw ToolError("cannot write the tags of \"" + shownName + "\"");
}

void WriteLoneTotals(const std::string &path, const TagRequest::Tags &tags,
                     const std::string &shownName) {
  std::vector<std::pair<const char *, int>> lone;
  for (const auto &[number, total, atom] :
       {std::tuple{"track", "tracktotal", "trkn"}, std::tuple{"disc", "disctotal", "disk"}}) {
    // A missing total reads as 0 and is skipped, as is one above 65535, since the atom holds it in
    // 16 bits. A number given as "0" still counts as given.
    const int count = std::atoi(Get(tags, total).c_str());
    if (Get(tags, number).empty() && count > 0 && count <= 0xFFFF)
      lone.emplace_back(atom, count);
  }
  // Returning here leaves the file unopened and unwritten when there is no total to add.
  if (lone.empty())
    return;
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag())
    throw ToolError("cannot add the track or disc total to \"" + shownName + "\"");
  for (const auto &[atom, count] : lone)
    file.tag()->setItem(atom, TagLib::MP4::Item(0, count));
  if (!file.save())
    throw ToolError("cannot add the track or disc total to \"" + shownName + "\"");
}
