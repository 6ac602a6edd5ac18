#pragma once
#include "tools/common/Mp4Box.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Rebuilds, in place, an MP4 file that FFmpeg's muxer wrote with the movie after the media
// into the order that plays while it streams in: ftyp, moov, mdat. On the way it gives
// every chapter sample a chunk of its own, lets the audio's media hold its real samples
// alone, puts the freeform tag items after the others, leaves the chapter list of the udta box out
// where it cannot hold all chapters, and can declare the audio's real peak rate. The movie's time
// scale and durations stay as the muxer wrote them: at the sample rate they are exact. The file is
// an unnamed one still being written: a failure throws ToolError and the caller discards it.
class Mp4Layout {
public:
  // What the audio's decoder configuration declares, as the format counts it: the
  // decoder buffer in bytes and the rates in bit/s.
  struct Rates {
    uint32_t BufferSize = 0;
    uint32_t MaxBitrate = 0;
    uint32_t AvgBitrate = 0;
  };
  // The udta chapter list counts its entries in one byte.
  static constexpr size_t ChapterListLimit = 255;
  // A box of the top level, where it lies.
  struct TopBox {
    std::string Type;
    uint64_t Offset = 0;
    uint64_t Size = 0;
    uint64_t Header = 8; // 16 in the large form
  };
  // The frames of an audio track handed to the muxer in groups (Mp4Output), each group one
  // sample of its table: each frame's size, and in runs each frame's duration (as the muxer
  // counts: to the next frame's start) and each group's frames.
  struct Frames {
    // The sizes as the body of the track's sample-size box holds them, big-endian after its
    // 12 bytes of header, so that Ungroup takes the table over as it is: it is in memory
    // once, 4 bytes a frame.
    static constexpr size_t SizesFrom = 12;
    std::vector<uint8_t> Sizes;
    void AddSize(uint32_t size);
    uint64_t Count() const { return Sizes.empty() ? 0 : (Sizes.size() - SizesFrom) / 4; }
    std::vector<std::pair<int64_t, uint64_t>> Durations; // a duration, how many frames
    std::vector<std::pair<uint64_t, uint64_t>> Groups;   // frames in a group, how many groups
  };
  // A sample's place in the file.
  struct Sample {
    uint64_t Offset = 0;
    uint32_t Size = 0;
  };

  // Reads the top level and the movie of the open file `fd`; `shownName` is for messages.
  Mp4Layout(int fd, std::string shownName);

  // Samples of the chapter track, one for each chapter.
  size_t ChapterCount() const;
  std::optional<Rates> DeclaredRates() const;
  // From the audio samples themselves: the largest, the most bits in any second, the mean.
  Rates MeasuredRates() const;
  void DeclareRates(const Rates &rates);
  // The chapter track's times were handed to the muxer in `scale` units a second
  // (Mp4Output::ChapterScale); Write labels them so.
  void ChaptersCountedIn(uint32_t scale);
  // Makes each frame of the audio track a sample of its own again, where the muxer was given
  // them in groups; before the rates are measured. The sizes' table becomes the track's.
  void Ungroup(Frames frames);
  // Write leaves room for the tagger to write tags and chapter titles in place (Mp4TagRoom):
  // the movie ends with its chapter track, its udta and a free box big enough for them once
  // more, some tags and `expected` bytes beyond (a cover the tagger will be given), and the
  // media data ends with unused bytes for two sets of chapter titles.
  void LeaveRoom(uint64_t expected);

  void Write();

  // What the file holds as read (and as Write changed it).
  const Mp4Box &Movie() const { return moov_; }
  const TopBox &Top(const char *type) const;
  Mp4Box *Track(const char *handler);
  const Mp4Box *Track(const char *handler) const;
  // The samples of the track, in order; and where its data ends, read without a table of them.
  std::vector<Sample> Samples(const char *handler) const;
  uint64_t DataEnd(const char *handler) const;
  // The sample table of the track `trak` given these samples, one a chunk.
  void SetSamples(Mp4Box &trak, const std::vector<Sample> &samples) const;
  // TagLib writes the items in the order of their names, which puts freeform ones such as
  // iTunSMPB first; a reader that stops at an item it does not know then has no tags at all.
  static void FreeformItemsLast(Mp4Box &udta);

  // From now on reads and writes go through fd, the same file opened again (for writing).
  void Reopen(int fd) { fd_ = fd; }
  void ReadAt(uint64_t offset, uint8_t *data, size_t size) const;
  void WriteAt(uint64_t offset, const uint8_t *data, size_t size) const;
  [[noreturn]] void Damaged() const;

private:
  void ReadTopLevel();
  void LabelChapterTrack();
  void TrimAudioMediaDuration();
  void OneChapterSamplePerChunk();
  void TagBoxesLast();
  static void WriteSamples(Mp4Box &stbl, const std::vector<Sample> &samples);
  uint64_t ChapterRoom() const;
  void WriteMovie(uint64_t offset) const;
  void ShiftChunkOffsets(int64_t delta);
  void MoveBox(const TopBox &box, uint64_t to) const;

  int fd_;
  std::string shownName_;
  std::vector<TopBox> top_;
  Mp4Box moov_;
  uint32_t chapterScale_ = 0; // 0: as the muxer labelled it
  bool room_ = false;
  uint64_t expected_ = 0;
};
