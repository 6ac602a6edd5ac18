#pragma once
#include "tools/common/AvHandles.h"

#include <string>
#include <vector>

// A cover picture read from its file, written as the MP4's covr: a picture stream FFmpeg's
// muxer keeps as the file's cover. Only JPEG and PNG, which every player shows, are taken.
class CoverArt {
public:
  // The largest picture carried; a bigger file is refused before it is read.
  static constexpr long long MaxBytes = 16LL * 1024 * 1024;

  // Throws ToolError naming the file when it can't be read, is too large or is no JPEG or PNG
  // that FFmpeg can read.
  explicit CoverArt(const std::string &path);
  // The cover an MP4 file already holds, as its reader gives it.
  CoverArt(const AVPacket &picture, const AVCodecParameters &par);

  // Adds the picture stream; Write hands its one packet to the muxer once the header is out.
  void AddTo(AVFormatContext *muxer);
  void Write(AVFormatContext *muxer);
  size_t Size() const { return data_.size(); }
  // Sets the covr item of the MP4 file at path through TagLib, in place of any it held.
  void WriteTo(const std::string &path, const std::string &shownName) const;
  // The bytes of the first picture the MP4 file at path holds; 0 for none.
  static size_t HeldBy(const std::string &path);

private:
  void ReadSize(const std::string &path, const char *format);

  std::vector<uint8_t> data_;
  AVCodecID codec_ = AV_CODEC_ID_NONE;
  int width_ = 0;
  int height_ = 0;
  int stream_ = -1;
};
