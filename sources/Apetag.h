#pragma once
// Reads the tags at the end of a Monkey's Audio file: an ID3v1 tag in the last 128 bytes and
// an APE tag (items closed by an "APETAGEX" footer) ending at the end of the file or right in
// front of the ID3v1 tag. The APE items are read after the ID3v1 tag and replace its values;
// an item of several values gives them joined with "; ".
// Every failure ends as less found: nothing is ever read or written outside the buffers.
#include <QString>
#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <vector>

#include "platform/TagPicture.h"

class TApeTagReader {
public:
  // The seven tag keys of the source record, in their order.
  using TKeys = std::array<QString, 7>;
  using TValues = std::array<QString, 7>;

  TApeTagReader();

  // First serves the ID3v1 tag and the footer, Second the items; both read the same bytes
  // and are used as standard streams are: a failed stream reads nothing and stays failed.
  // Fills Values by key and returns whether a tag was found.
  bool ReadTags(std::istream &First, std::istream &Second, const TKeys &Keys, TValues &Values);

  // The 148 ID3v1 genre names by number, then an empty entry for every higher number.
  void FillGenreNames();

  // The last ReadTags' text items beyond the seven keys, by upper-case key, and its
  // "Cover Art (...)" items in the tag's order.
  std::map<QString, QString> OtherItems;
  // The last ReadTags' Cuesheet item, whole (the other items keep ValueBufferSize bytes).
  QString CueSheet;
  static constexpr std::uint32_t MaxCueSheetBytes = 1 << 20;
  std::vector<TTagPicture> Pictures;

  // What the last ReadTags saw, in the order of the file's layout.
  static constexpr std::size_t ValueBufferSize = 512;
  unsigned char ValueBuffer[ValueBufferSize] = {};
  QString ItemKey;
  unsigned char Id3v1Body[125] = {};
  unsigned char ApeFooter[32] = {};
  std::uint32_t ItemFlags = 0;
  std::uint32_t ItemSize = 0;
  std::int32_t ItemCount = 0;
  std::int32_t TagSize = 0;
  std::int32_t TagVersion = 0;
  std::int32_t Id3v1Size = 0;
  // 0 no ID3v1 tag or ID3v1.0, 1 ID3v1.1; raised by 3 when an APE tag is found.
  unsigned char TagKind = 0;
  std::array<QString, 149> GenreNames;

private:
  void ReadId3v1(TValues &Values);
  bool ReadApeItems(std::istream &Stream, const TKeys &Keys, TValues &Values);
  // Reads one item's key: bytes up to a zero byte or one with its high bit set, which is
  // consumed. False when the stream ran out first.
  bool ReadKey(std::istream &Stream);
  // Reads a picture item's ItemSize bytes into Pictures (only its size when it is too
  // large); false when the value runs past the end of the stream.
  bool ReadPicture(std::istream &Stream, bool Front);
  // Reads ItemSize value bytes, keeping the first ValueBufferSize of them; false when the
  // value runs past the end of the stream.
  bool ReadValue(std::istream &Stream, std::size_t &Kept);
};
