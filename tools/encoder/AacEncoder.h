#pragma once
#include "tools/common/AvHandles.h"
#include "tools/encoder/AacSettings.h"
#include "tools/encoder/EncoderOptions.h"
#include "tools/encoder/SegmentPlan.h"
#include "tools/encoder/WavCheck.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AtomicFile;
class LoudnessMeter;
class ConsoleRows;
class CorePool;
class Mp4Output;
class ParallelEncode;

// Encodes all inputs, in order, into one continuous AAC-LC stream in an MP4 file, with a
// chapter at the first sample of every input.
class AacEncoder {
public:
  AacEncoder(EncoderOptions options, ConsoleRows &console);
  ~AacEncoder();

  void Run();

  // The bit rate asked of FFmpeg for a requested one: no more than an AAC frame holds.
  static long UsableBitrate(long requested, int channels, int sampleRate);
  // FFmpeg's variable-bitrate scale for our 0.0 to 1.0 quality.
  static double QualityScale(double quality);
  // The rate of `carried` (FFmpeg's zero-ended list) that input at `rate` is encoded at.
  static int CarriedRate(int rate, const int *carried);
  // The rate input at `rate` is encoded at under the -samplerate `choice` (`fixed` the rate
  // given): above 48 kHz, Auto takes 44.1 kHz for the multiples of it and 48 kHz for the
  // others, which every AAC player decodes.
  static int EncodedRate(int rate, EncoderOptions::SampleRateChoice choice, int fixed,
                         const int *carried);

private:
  struct Container {
    const char *Muxer;
    std::string Shown;
    std::string Brand; // empty: the muxer's own
  };

  Container ChooseContainer() const;
  void RefuseExisting() const;
  void ShowBanner();
  void CheckInputs();
  // Checks input `index` (once it has come, with -wait); false when it will not come.
  bool CheckInput(size_t index);
  void ShowInput(size_t index);
  void ShowSettings(const Container &container);
  AacSettings Settings() const;
  void OpenEncoder();
  SegmentPlan Plan() const;
  // Samples the inputs are known to hold from their headers, at the encoded rate.
  int64_t KnownLength() const;
  void StartSegments();
  void StartStream(Mp4Output &out, const Container &container);
  void EncodeInputs();
  // Throws where input `index`'s range does not lie inside its `length` samples.
  void CheckRange(size_t index, int64_t length) const;
  void EncodeInput(size_t index);
  void Finish(Mp4Output &out);
  void EncodeFrames(bool flushAll);
  void Send(AVFrame *frame);
  void Write(AVPacket *packet);
  void ShowProgress(bool force);
  void SetChapters(Mp4Output &out) const;
  void WriteGapless(const AtomicFile &file) const;
  void Arrange(const AtomicFile &file) const;
  void ShowSummary() const;

  EncoderOptions options_;
  ConsoleRows &console_;
  int inputRate_ = 0;
  int sampleRate_ = 0;            // encoded, which AAC carries
  int channels_ = 0;              // of the batch; mono inputs are up-mixed to it
  std::uint64_t channelMask_ = 0; // the batch's speaker layout, as the encoder carries it
  std::vector<WavSpan> spans_;
  std::vector<int> inputChannels_;
  std::vector<std::uint64_t> inputMasks_;
  std::vector<bool> skipped_; // with -wait, the inputs that were not to come
  size_t reference_ = 0;      // the input whose channels the batch takes
  bool randomAccess_ = true;  // every input can be read again from any place
  long bitrateUsed_ = 0;
  av::CodecContext encoder_;
  AVStream *stream_ = nullptr;
  av::Frame frame_;
  av::Packet packet_;
  av::AudioFifo fifo_;
  Mp4Output *out_ = nullptr;
  std::unique_ptr<CorePool> pool_;           // with -pool; outlives the threads
  std::unique_ptr<ParallelEncode> parallel_; // with more than one thread, or a pool
  std::unique_ptr<LoudnessMeter> loudness_;  // with -loudness
  std::vector<int64_t> starts_;              // of each input, in samples
  int64_t total_ = 0;                        // samples read from all inputs
  int64_t samplesSent_ = 0;
  int64_t packets_ = 0;
  int64_t bytes_ = 0;
  int64_t secondsShown_ = -1;
};
