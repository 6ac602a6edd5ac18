#pragma once
#include "tools/common/Mp4Layout.h"

#include <string>
#include <vector>

// Writes a file's tags and chapter titles in the room our layout leaves for them
// (Mp4Layout::LeaveRoom), without touching its audio: the new chapter track and udta go into
// the free box that ends the movie, the new titles into unused bytes at the end of the media
// data. Up to the last step the file reads as it was; that step, one 8-byte write, turns the
// old chapter track and udta into free space, and from then on the file reads as the new one.
class Mp4TagRoom {
public:
  // The file open for reading; `shownName` is for messages. A file that is not an MP4 throws
  // ToolError.
  Mp4TagRoom(int fd, std::string shownName);

  // Whether the file has such room: one audio track, its chapter track and udta ending the
  // movie before the free box, the movie counted in the audio's units. Another file is tagged
  // by a full rewrite.
  bool Usable() const { return usable_; }
  const Mp4Box &UserData() const;
  // The chapter track's titles, in order.
  std::vector<std::string> ChapterTitles() const;

  // Whether the new udta and chapter titles (one for each chapter) fit the room.
  bool Fit(const Mp4Box &udta, const std::vector<std::string> &titles);
  // Writes what Fit took in through `fd`, the file opened again for writing.
  void Write(int fd);

private:
  bool Fits();
  // Bytes to be written at an offset.
  struct Piece {
    uint64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  // Where `size` bytes fit in the media data after the audio, clear of the present titles;
  // 0 when nowhere.
  uint64_t TitleRoom(uint64_t size) const;
  void Sync() const;

  int fd_;
  std::string shownName_;
  Mp4Layout layout_;
  bool usable_ = false;
  size_t tail_ = 0;           // the index of the movie's chapter track; its udta and room follow
  std::vector<Piece> pieces_; // what Fit found, in the order it is written
  Piece switch_;              // the last write, which makes them the file's
};
