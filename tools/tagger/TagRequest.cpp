/*
 * Parses the tagger's command line into a request and works out from it the tags and cover of the
 * whole file. Parse reads the arguments in order: each -chapter: moves the place where the
 * following -meta: and -cover: values are stored, so their position decides what they belong to.
 * ResolvedFileTags and ResolvedCover then derive the file's values from the chapters, with
 * whatever was given at file level taking precedence. Faulty arguments end in a ToolError.
 */
#include "tools/tagger/TagRequest.h"

#include "tools/common/ToolError.h"
#include "tools/tagger/LoudnessItems.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

const char *const Keys[] = {"title",
                            "artist",
                            "track",
                            "album",
                            "comment",
                            "genre",
                            "year",
                            "tracktotal",
                            "disc",
                            "disctotal",
                            "albumartist",
                            "composer",
                            "replaygaintrackgain",
                            "replaygaintrackpeak",
                            "replaygainalbumgain",
                            "replaygainalbumpeak"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Ignores case in the text only: the prefix has to be given in lower case, or it never matches.
bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

} // namespace

std::string TagRequest::Usage() {
  return "usage: neroAacTag.exe FILE.m4a [-meta:Key=Value ...] [-chapter:N [-meta:Key=Value ...] "
         "...]"
         " [-cover:PICTURE]"
         " (keys: Title, Artist, Track, Album, Comment, Genre, Year, TrackTotal, Disc, DiscTotal,"
         " AlbumArtist, Composer, ReplayGainTrackGain, ReplayGainTrackPeak, ReplayGainAlbumGain,"
         " ReplayGainAlbumPeak (gains in dB, peaks of full scale); the picture a JPEG or PNG file)";
}

TagRequest TagRequest::Parse(const std::vector<std::string> &args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-')
    throw ToolError("no file given; " + Usage());
  TagRequest request;
  request.File = args[0];
  // Both pointers start at file level and move together at each -chapter:, so a tag and a cover
  // given side by side belong to the same chapter.
  Tags *current = &request.FileTags;
  std::string *cover = &request.FileCover;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (StartsWith(arg, "-chapter:")) {
      const std::string digits = arg.substr(9);
      char *end = nullptr;
      long n = std::strtol(digits.c_str(), &end, 10);
      // The end check refuses trailing text such as "3x". Numbers too large for a long come back
      // from strtol as its limit and fail the upper bound, which also keeps the cast to int exact.
      if (digits.empty() || *end != '\0' || n < 1 || n > 1000000)
        throw ToolError("\"" + arg + "\" needs a chapter number from 1 on");
      // Naming a chapter again returns to its entry, so its tags may be spread over several
      // places. Entries stay in the order they were first named, not sorted by number.
      auto found = std::find_if(request.Chapters.begin(), request.Chapters.end(),
                                [&](const Chapter &c) { return c.Number == n; });
      if (found == request.Chapters.end()) {
        request.Chapters.push_back({int(n), {}, {}});
        found = request.Chapters.end() - 1;
      }
      // Growing the vector can move its entries, so both pointers are taken anew after the
      // push_back; the old ones may no longer be valid.
      current = &found->Tags;
      cover = &found->Cover;
    } else if (StartsWith(arg, "-cover:")) {
      *cover = arg.substr(7);
    } else if (StartsWith(arg, "-meta:")) {
      // The first equals sign ends the key, so a value may hold more of them: "-meta:Title=a=b"
      // gives title the value "a=b".
      const auto equals = arg.find('=');
      if (equals == std::string::npos)
        throw ToolError("\"" + arg + "\" needs the form -meta:Key=Value");
      const std::string key = Lower(arg.substr(6, equals - 6));
      if (std::find(std::begin(Keys), std::end(Keys), key) == std::end(Keys))
        throw ToolError("unknown tag key in \"" + arg + "\"; " + Usage());
      const std::string value = arg.substr(equals + 1);
      if (!value.empty() && key.rfind("replaygain", 0) == 0 && !LoudnessItems::Valid(key, value))
        throw ToolError("\"" + arg + "\" needs a number" +
                        (key.find("gain", 10) != std::string::npos ? " of dB" : ""));
      // An empty value takes back one given earlier at the same level, so the maps never hold
      // empty strings.
      if (value.empty())
        current->erase(key);
      else
        (*current)[key] = value;
    } else {
      throw ToolError("unknown argument \"" + arg + "\"; " + Usage());
    }
  }
  return request;
}

TagRequest::Tags TagRequest::ResolvedFileTags() const {
  Tags result;
  if (Chapters.size() == 1) {
    result = Chapters.front().Tags;
  } else if (Chapters.size() > 1) {
    for (const char *key : Keys) {
      // Several chapters are one recording of several tracks: a track number, even one they
      // share, or a total without one would be read as the whole file's place in an album.
      if (std::string_view(key) == "track" || std::string_view(key) == "tracktotal" ||
          std::string_view(key) == "replaygaintrackgain" ||
          std::string_view(key) == "replaygaintrackpeak")
        continue;
      // A shared key must be in every chapter, so one missing from the first is ruled out without
      // looking at the others.
      auto first = Chapters.front().Tags.find(key);
      if (first == Chapters.front().Tags.end())
        continue;
      bool shared = std::all_of(Chapters.begin(), Chapters.end(), [&](const Chapter &c) {
        auto it = c.Tags.find(key);
        return it != c.Tags.end() && it->second == first->second;
      });
      if (shared)
        result[key] = first->second;
    }
    // The whole file is the album its chapters share: a player levelling by track levels it
    // as that album.
    for (const auto &[track, album] : {std::pair{"replaygaintrackgain", "replaygainalbumgain"},
                                       std::pair{"replaygaintrackpeak", "replaygainalbumpeak"}})
      if (const auto found = result.find(album); found != result.end())
        result[track] = found->second;
    // This replaces even a title all chapters share. Chapters titled "A" and "B" with the shared
    // album "X" give the title "X"; with differing albums the title is "A".
    auto album = result.find("album");
    auto firstTitle = Chapters.front().Tags.find("title");
    if (album != result.end())
      result["title"] = album->second;
    else if (firstTitle != Chapters.front().Tags.end())
      result["title"] = firstTitle->second;
    else
      result.erase("title");
  }
  for (const auto &[key, value] : FileTags)
    result[key] = value;
  return result;
}

std::string TagRequest::ResolvedCover() const {
  if (!FileCover.empty())
    return FileCover;
  for (const Chapter &chapter : Chapters)
    if (!chapter.Cover.empty())
      return chapter.Cover;
  return {};
}
