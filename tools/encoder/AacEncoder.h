#pragma once
#include "tools/encoder/EncoderOptions.h"

#include <cstdint>
#include <vector>

class ConsoleRows;
struct AVCodecContext;
struct AVFormatContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;

// Encodes all inputs, in order, into one continuous AAC-LC stream in an MP4 file, with a
// chapter at the first sample of every input.
class AacEncoder {
public:
  AacEncoder(EncoderOptions options, ConsoleRows &console);
  ~AacEncoder();
  AacEncoder(const AacEncoder &) = delete;
  AacEncoder &operator=(const AacEncoder &) = delete;

  void Run();

  // The bit rate asked of FFmpeg for a requested one: above this the native encoder
  // gains almost nothing on dense material but becomes several times slower.
  static long UsableBitrate(long requested, int channels, int sampleRate);
  // FFmpeg's variable-bitrate scale for our 0.0 to 1.0 quality.
  static double QualityScale(double quality);

private:
  void CheckInputs();
  void OpenEncoder();
  void EncodeFrames(bool flushAll);
  void Send(AVFrame *frame);
  void ShowProgress(bool force);
  void SetChapters(const std::vector<int64_t> &starts, int64_t total);

  EncoderOptions options_;
  ConsoleRows &console_;
  int sampleRate_ = 0;
  int channels_ = 0;
  long bitrateUsed_ = 0;
  AVCodecContext *encoder_ = nullptr;
  AVFormatContext *muxer_ = nullptr;
  AVStream *stream_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVAudioFifo *fifo_ = nullptr;
  int64_t samplesSent_ = 0;
  int64_t packets_ = 0;
  int64_t bytes_ = 0;
  int64_t secondsShown_ = -1;
};
