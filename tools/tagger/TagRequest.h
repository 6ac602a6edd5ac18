#pragma once
#include <map>
#include <string>
#include <vector>

// What the tagger was asked to do: the file, the tags given before the first -chapter:
// (file level), and each chapter's tags. Keys are lower-case: title, artist, track,
// album, comment, genre, year, tracktotal, disc, disctotal, albumartist, composer and the
// four replaygain ones. Empty values count as not given. A cover picture is named by its
// file.
struct TagRequest {
  using Tags = std::map<std::string, std::string>;
  struct Chapter {
    int Number = 0; // counted from 1
    TagRequest::Tags Tags;
    std::string Cover;
  };

  std::string File;
  Tags FileTags;
  std::string FileCover;
  std::vector<Chapter> Chapters;

  // Throws ToolError naming the faulty argument.
  static TagRequest Parse(const std::vector<std::string> &args);
  static std::string Usage();

  // The file's own tags: one chapter gives its values; several give the values all of
  // them share but the track number and total, titled by their shared album or else the
  // first chapter's title, their shared album gain and peak also the file's track values.
  // Tags given at file level win.
  Tags ResolvedFileTags() const;
  // The file's cover: the one given at file level, else the first chapter's that has one.
  std::string ResolvedCover() const;
};
