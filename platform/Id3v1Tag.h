#pragma once
// The ID3v1 tag at the end of a file, read through TagLib: single-byte texts as stored
// (TagLib cuts them at the first zero byte and trims blanks) and the ID3v1.1 track byte.
#include <QString>
#include <string>
#include <string_view>

class TID3v1Tag {
public:
  // 0 when a tag was read; 1 when the file can't be opened; 2 when it carries no ID3v1 tag.
  // Every field is reset first, so a file without a tag leaves empty texts and Track 0.
  int LoadFromFile(const QString &FileName);

  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year; // decimal, empty when the field holds no number
  std::string Comment;
  std::string Genre;       // the genre's name; empty for a number without one (255)
  unsigned char Track = 0; // ID3v1.1 track byte, 0 when absent
};

// An ID3v1 text as UTF-16. The program's single-byte code page is UTF-8, but ID3v1 texts
// are mostly written in Latin-1, so bytes that are not valid UTF-8 are read as Latin-1
// rather than lost.
QString Id3v1TextToUnicode(std::string_view bytes);
