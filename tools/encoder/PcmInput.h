#pragma once
#include "tools/common/AudioDecoder.h"
#include "tools/common/AvHandles.h"

#include <cstdint>
#include <string>

// One input file, decoded by FFmpeg and handed on as float planar samples at its own rate
// and channel count (any WAV layout FFmpeg reads, and other audio files too).
class PcmInput {
public:
  explicit PcmInput(const std::string &path);

  int SampleRate() const { return decoder_.SampleRate(); }
  int Channels() const { return decoder_.Channels(); }
  const std::string &Path() const { return decoder_.Path(); }

  // Decodes the next piece and appends it to `fifo`; false once the input has ended.
  bool ReadInto(AVAudioFifo *fifo);
  // What was really decoded so far, which is what chapters are measured in.
  int64_t SamplesRead() const { return samplesRead_; }

private:
  void StartConverter(const AVFrame *frame);
  void Append(const AVFrame *frame, AVAudioFifo *fifo);

  AudioDecoder decoder_;
  av::Resampler swr_;
  av::Planes converted_;
  int convertedCapacity_ = 0;
  int64_t samplesRead_ = 0;
};
