#pragma once
#include "tools/common/AudioDecoder.h"
#include "tools/common/AvHandles.h"
#include "tools/encoder/SampleRange.h"

#include <cstdint>
#include <string>

// One input file, decoded by FFmpeg and handed on as float planar samples (any WAV layout
// FFmpeg reads, and other audio files too): at its own rate and channel count, or resampled
// and a mono file up-mixed where the encoder asks for it.
class PcmInput {
public:
  // `toFileEnd`: read the audio to the end of the file, whatever size its header declares.
  PcmInput(const std::string &path, bool toFileEnd = false);

  int SampleRate() const { return decoder_.SampleRate(); }
  int Channels() const { return decoder_.Channels(); }
  // The layout the file declares for its channels, as FFmpeg read it.
  const AVChannelLayout &DeclaredLayout() const { return decoder_.Codec()->ch_layout; }
  const std::string &Path() const { return decoder_.Path(); }

  // Hands the samples on at `rate` with `channels`; before the first ReadInto.
  void ConvertTo(int rate, int channels);
  // Whether any sample can be read again from its place: PCM in a WAV file (RF64 and Wave64
  // too), handed on at its own rate. The encoder's threads then read their parts themselves.
  bool RandomAccess() const;
  // Hands on only the file's samples in `range`, cut at the file's own rate before any
  // conversion, as if the file held no others; after ConvertTo, before the first ReadInto.
  void Select(const SampleRange &range);
  // Starts the reading at sample `at` of the file (of a RandomAccess input, inside the range);
  // before the first ReadInto.
  void StartAt(int64_t at);
  // Decodes the next piece and appends it to `fifo`; false once the input has ended.
  bool ReadInto(AVAudioFifo *fifo);
  // The place in the file, at its own rate, up to which it has been read.
  int64_t SamplesRead() const { return samplesRead_; }
  // The samples handed on so far, at the converted rate: what chapters are measured in.
  // Once the input has ended, exactly the length of what was read of the range at that rate.
  int64_t SamplesDelivered() const { return delivered_; }

private:
  void StartConverter(const AVFrame *frame);
  void Reserve(int samples);
  int64_t LengthAtOutRate() const;
  void Deliver(int samples, AVAudioFifo *fifo);
  void CheckFinite(int samples) const;
  void Finish(AVAudioFifo *fifo);

  AudioDecoder decoder_;
  int outRate_ = 0;
  int outChannels_ = 0;
  av::Resampler swr_;
  av::Planes converted_;
  int convertedCapacity_ = 0;
  bool floatInput_ = false;
  bool finished_ = false;
  int64_t from_ = 0;
  int64_t to_ = SampleRange::ToEnd;
  int64_t startAt_ = -1; // until the first frame after StartAt
  int64_t wanted_ = 0;   // the first sample that is handed on
  int64_t samplesRead_ = 0;
  int64_t delivered_ = 0;
};
