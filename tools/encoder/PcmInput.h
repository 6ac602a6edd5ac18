#pragma once
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;
struct AVAudioFifo;

// One input file, decoded by FFmpeg and handed on as float planar samples at its own rate
// and channel count (any WAV layout FFmpeg reads, and other audio files too).
class PcmInput {
public:
  explicit PcmInput(const std::string &path);
  ~PcmInput();
  PcmInput(const PcmInput &) = delete;
  PcmInput &operator=(const PcmInput &) = delete;

  int SampleRate() const;
  int Channels() const;
  const std::string &Path() const { return path_; }

  // Decodes the next piece and appends it to `fifo`; false once the input has ended.
  bool ReadInto(AVAudioFifo *fifo);
  // What was really decoded so far, which is what chapters are measured in.
  int64_t SamplesRead() const { return samplesRead_; }

private:
  void StartConverter();
  void Append(AVAudioFifo *fifo);
  [[noreturn]] void Fail(const std::string &what, int code) const;

  std::string path_;
  AVFormatContext *format_ = nullptr;
  AVCodecContext *decoder_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  SwrContext *swr_ = nullptr;
  uint8_t **converted_ = nullptr;
  int convertedCapacity_ = 0;
  int stream_ = -1;
  bool draining_ = false;
  bool ended_ = false;
  int64_t samplesRead_ = 0;
};
