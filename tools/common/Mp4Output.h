#pragma once
#include "tools/common/AvHandles.h"
#include "tools/common/FdAvio.h"
#include "tools/common/Mp4Layout.h"

#include <cstdint>
#include <string>
#include <vector>

// An MP4 file written by FFmpeg's muxer into a descriptor we opened: one audio stream,
// chapters, and failures as ToolErrors that name the file as the user knows it.
class Mp4Output {
public:
  struct Chapter {
    AVRational TimeBase;
    int64_t Start = 0;
    int64_t End = 0;
    std::string Title;
  };

  // `muxerName` is "mp4" or "ipod"; `shownMuxer` names it in the message when it fails.
  Mp4Output(int fd, const char *muxerName, const std::string &shownMuxer,
            const std::string &shownName);

  AVFormatContext *Context() const { return muxer_.get(); }
  // The audio stream, with everything but its time base still to be filled.
  AVStream *AddStream(AVRational timeBase);
  // The movie counts in `timescale` units: at the sample rate, edit lists are exact.
  // `brand` replaces the muxer's own major brand when not empty. A file without a
  // creation time gets the present one.
  void WriteHeader(int timescale, const std::string &brand = "");
  // Numbered from 1 in the given order; after WriteHeader. The chapter track counts in the
  // movie's units, but a chapter too long for one of its samples to count that way (over
  // 2^31 of them: 6.2 hours at 96 kHz) makes it count every chapter in milliseconds, which
  // Mp4Layout must be told of (ChaptersCountedIn).
  void SetChapters(const std::vector<Chapter> &chapters);
  // The units a second of the chapter track counts in.
  int ChapterScale() const { return chapterScale_; }
  // An AAC stream's packets go to the muxer in groups, each one sample of its table, so that
  // what it keeps for each is kept for many (some 50 bytes a sample, 75 MB at 10 hours);
  // Mp4Layout::Ungroup makes them samples again from Frames, 4 bytes a frame.
  void WritePacket(AVPacket *packet);
  void WriteTrailer();
  // Handed over once the trailer is written.
  Mp4Layout::Frames TakeFrames() { return std::move(frames_); }

private:
  [[noreturn]] void WriteFailed(int code) const;
  void Hand(AVPacket *packet);
  void FlushGroup();

  std::string shownName_;
  int movieScale_ = 0;
  int chapterScale_ = 0;
  Mp4Layout::Frames frames_;
  std::vector<uint8_t> group_; // the frames not yet handed over
  uint64_t groupFrames_ = 0;
  int64_t groupPts_ = 0, groupDts_ = 0, lastDts_ = 0, lastDuration_ = 0;
  int groupStream_ = -1;
  FdAvio io_;
  // Writes through `io_`, so it is declared after it and goes first.
  av::OutputFormat muxer_;
};
