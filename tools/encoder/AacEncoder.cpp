#include "tools/encoder/AacEncoder.h"

#include "base/AtomicFile.h"
#include "tools/common/ConsoleRows.h"
#include "tools/common/Gapless.h"
#include "tools/common/Mp4Layout.h"
#include "tools/common/Mp4Output.h"
#include "tools/common/ToolError.h"
#include "base/ChannelMask.h"
#include "tools/encoder/LoudnessMeter.h"
#include "tools/encoder/ChannelLayout.h"
#include "tools/encoder/InputArrival.h"
#include "tools/encoder/CorePool.h"
#include "tools/encoder/ParallelEncode.h"
#include "tools/encoder/PcmInput.h"
#include "tools/encoder/WavCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr int FrameSize = 1024; // AAC-LC
// Segments between these: a fresh encoder's first seconds and its pre-roll weigh a few
// percent beside a minute, under one beside five; five minutes' packets for each thread are
// what waits in memory at most.
constexpr double ShortestSegmentSeconds = 60;
constexpr double LongestSegmentSeconds = 300;

std::string LowerExtension(const std::string &path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

std::string Describe(int rate, int channels, std::uint64_t mask) {
  // Mono and stereo need no positions spelled.
  return std::to_string(rate) + " Hz with " + DescribeChannels(channels > 2 ? mask : 0, channels);
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

} // namespace

AacEncoder::AacEncoder(EncoderOptions options, ConsoleRows &console)
    : options_(std::move(options)), console_(console) {}

AacEncoder::~AacEncoder() = default;

long AacEncoder::UsableBitrate(long requested, int channels, int sampleRate) {
  // An AAC frame carries at most 6144 bits per channel; asked for more, FFmpeg warns and
  // clamps anyway.
  const long ceiling = long(6144.0 * channels * sampleRate / FrameSize);
  return std::min(requested, ceiling);
}

double AacEncoder::QualityScale(double quality) {
  // FFmpeg's scale runs 0.1 to 2; beyond 1.6 the bit rate of dense material falls again.
  return 0.1 + 1.5 * std::clamp(quality, 0.0, 1.0);
}

int AacEncoder::CarriedRate(int rate, const int *carried) {
  // Above the highest, the rate it divides evenly (176.4 kHz to 88.2, 192 to 96), so that
  // the resampler's ratio stays simple; anywhere else the nearest.
  int best = 0, highest = 0;
  for (const int *r = carried; r && *r; ++r)
    highest = std::max(highest, *r);
  for (const int *r = carried; r && *r; ++r) {
    if (*r == rate)
      return rate;
    if (rate > highest ? rate % *r == 0 && *r > best
                       : best == 0 || std::abs(*r - rate) < std::abs(best - rate))
      best = *r;
  }
  return best ? best : highest;
}

int AacEncoder::EncodedRate(int rate, EncoderOptions::SampleRateChoice choice, int fixed,
                            const int *carried) {
  if (choice == EncoderOptions::SampleRateChoice::Fixed)
    return fixed;
  if (choice == EncoderOptions::SampleRateChoice::Auto && rate > 48000)
    return rate % 44100 == 0 ? 44100 : 48000;
  return CarriedRate(rate, carried);
}

void AacEncoder::CheckInputs() {
  // With -wait the inputs after the first come while the encoding goes on: the first that
  // comes sets the batch's rate and channels, and each other is checked as it comes.
  for (size_t i = 0; i < options_.Inputs.size(); ++i)
    if (CheckInput(i) && options_.Wait)
      break;
  if (std::find(skipped_.begin(), skipped_.end(), false) == skipped_.end())
    throw ToolError("none of the inputs came; nothing was written");
  const AVCodec *codec = avcodec_find_encoder_by_name("aac");
  if (!codec)
    throw ToolError("this FFmpeg has no AAC encoder");
  sampleRate_ = EncodedRate(inputRate_, options_.SampleRate, options_.FixedRate,
                            codec->supported_samplerates);
  randomAccess_ = randomAccess_ && sampleRate_ == inputRate_;
  channelMask_ =
      CarriedChannelMask(inputMasks_[reference_], channels_, options_.Inputs[reference_]);
}

bool AacEncoder::CheckInput(size_t i) {
  const std::string &path = options_.Inputs[i];
  // The row stays the last on the screen while it waits: the job decodes the input then,
  // however full the temporary folder is.
  const bool skipped =
      options_.Wait && AwaitInput(path, [&] {
                         console_.Row("Waiting for input " + std::to_string(i + 1) + "...");
                       }) == Arrival::Skipped;
  skipped_.push_back(skipped);
  if (skipped) {
    if (options_.Remove[i])
      ::unlink(SkipSignName(path).c_str());
    spans_.emplace_back();
    inputChannels_.push_back(0);
    inputMasks_.push_back(0);
    return false;
  }
  // The rate must agree with the first input; channel counts with the first input that is
  // not mono, since mono inputs are up-mixed to the batch's count. Once the encoder is open
  // the batch's count is fixed.
  const bool first = inputRate_ == 0, open = encoder_ != nullptr;
  spans_.push_back(CheckWavComplete(path));
  if (spans_.back().Frames >= 0)
    CheckRange(i, spans_.back().Frames);
  PcmInput input(path, spans_.back().ToFileEnd);
  inputChannels_.push_back(input.Channels());
  inputMasks_.push_back(InputChannelMask(input.DeclaredLayout()));
  if (first) {
    inputRate_ = input.SampleRate();
    reference_ = i;
  }
  if (!open && inputChannels_[reference_] == 1)
    reference_ = i;
  if (!open)
    channels_ = std::max(channels_, input.Channels());
  const bool channelsFit =
      input.Channels() == 1 ||
      (input.Channels() == inputChannels_[reference_] && inputMasks_[i] == inputMasks_[reference_]);
  if (input.SampleRate() != inputRate_ || !channelsFit) {
    const size_t other =
        input.SampleRate() != inputRate_
            ? size_t(std::find(skipped_.begin(), skipped_.end(), false) - skipped_.begin())
            : reference_;
    throw ToolError("input " + std::to_string(i + 1) + " \"" + path + "\" is " +
                    Describe(input.SampleRate(), input.Channels(), inputMasks_[i]) +
                    ", but input " + std::to_string(other + 1) + " \"" + options_.Inputs[other] +
                    "\" is " + Describe(inputRate_, inputChannels_[other], inputMasks_[other]) +
                    ": all inputs must share one sample rate and channel layout (mono inputs "
                    "are up-mixed); nothing was written");
  }
  // The threads read the inputs again from their files when the first allowed it.
  if (parallel_ && randomAccess_ && !input.RandomAccess())
    throw ToolError("input " + std::to_string(i + 1) + " \"" + path +
                    "\" is no PCM WAV file, which -wait needs after a first one that is; "
                    "nothing was written");
  randomAccess_ = randomAccess_ && input.RandomAccess();
  return true;
}

AacSettings AacEncoder::Settings() const {
  AacSettings settings;
  settings.SampleRate = sampleRate_;
  settings.Channels = channels_;
  settings.ChannelMask = channelMask_;
  settings.Quality = options_.Rate == EncoderOptions::Rate::Quality;
  settings.GlobalQuality = int(std::lround(QualityScale(options_.Quality) * FF_QP2LAMBDA));
  settings.BitRate = bitrateUsed_;
  return settings;
}

void AacEncoder::OpenEncoder() {
  encoder_ = Settings().Open();
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels_, 4 * FrameSize));
  if (!frame_ || !packet_ || !fifo_)
    throw ToolError("out of memory");
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->sample_rate = sampleRate_;
  av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
  frame_->nb_samples = FrameSize;
  if (av_frame_get_buffer(frame_.get(), 0) < 0)
    throw ToolError("out of memory");
}

SegmentPlan AacEncoder::Plan() const {
  auto frames = [this](double seconds) {
    return std::max<int64_t>(1, std::llround(seconds * sampleRate_ / FrameSize));
  };
  if (options_.SegmentSeconds > 0)
    return SegmentPlan::Fixed(frames(options_.SegmentSeconds));
  // Samples held for the threads wait in memory, so there the segments stay short.
  return SegmentPlan(options_.Threads, frames(ShortestSegmentSeconds),
                     frames(randomAccess_ ? LongestSegmentSeconds : ShortestSegmentSeconds));
}

int64_t AacEncoder::KnownLength() const {
  // At the encoded rate; an input of unknown length adds none, the plan then learns it as
  // it is read.
  int64_t known = 0;
  for (size_t i = 0; i < spans_.size(); ++i) {
    const SampleRange &range = options_.Ranges[i];
    const int64_t end = range.To == SampleRange::ToEnd ? spans_[i].Frames : range.To;
    if (spans_[i].Frames >= 0 && end > range.From)
      known += av_rescale(end - range.From, sampleRate_, inputRate_);
  }
  return known;
}

void AacEncoder::StartSegments() {
  const int preRoll =
      options_.PreRollFrames >= 0
          ? options_.PreRollFrames
          : ParallelEncode::PreRollFrames(options_.Rate == EncoderOptions::Rate::Quality);
  parallel_ = std::make_unique<ParallelEncode>(
      Settings(), options_.Threads, Plan(), preRoll, randomAccess_,
      [this](AVPacket *packet) { Write(packet); }, [this] { ShowProgress(false); }, pool_.get());
  parallel_->Expect(KnownLength());
}

void AacEncoder::Write(AVPacket *packet) {
  packet->stream_index = stream_->index;
  av_packet_rescale_ts(packet, encoder_->time_base, stream_->time_base);
  ++packets_;
  bytes_ += packet->size;
  out_->WritePacket(packet);
}

void AacEncoder::Send(AVFrame *frame) {
  int rc = avcodec_send_frame(encoder_.get(), frame);
  if (rc < 0)
    throw ToolError("the AAC encoder failed: " + AvErrorText(rc));
  while ((rc = avcodec_receive_packet(encoder_.get(), packet_.get())) == 0)
    Write(packet_.get());
  if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
    throw ToolError("the AAC encoder failed: " + AvErrorText(rc));
}

void AacEncoder::EncodeFrames(bool flushAll) {
  // Frames are cut from one queue across input boundaries: this is what keeps the joins
  // gapless, only the very last frame may be short.
  AVAudioFifo *fifo = fifo_.get();
  while (av_audio_fifo_size(fifo) >= FrameSize || (flushAll && av_audio_fifo_size(fifo) > 0)) {
    int n = std::min(av_audio_fifo_size(fifo), FrameSize);
    if (av_frame_make_writable(frame_.get()) < 0)
      throw ToolError("out of memory");
    frame_->nb_samples = n;
    av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame_->data), n);
    frame_->pts = samplesSent_;
    samplesSent_ += n;
    Send(frame_.get());
  }
}

void AacEncoder::ShowProgress(bool force) {
  const int64_t samples = parallel_ ? parallel_->SamplesDone() : samplesSent_;
  const int64_t seconds = samples / sampleRate_;
  if (seconds == secondsShown_ && !force)
    return;
  // Segments finish in bursts; the row still counts up one second at a time, as a serial
  // encode shows it.
  for (int64_t shown = secondsShown_ + 1; shown < seconds; ++shown)
    console_.Progress("Processed " + std::to_string(shown) + " seconds...");
  secondsShown_ = seconds;
  console_.Progress("Processed " + std::to_string(seconds) + " seconds...");
}

void AacEncoder::SetChapters(Mp4Output &out) const {
  std::vector<Mp4Output::Chapter> chapters;
  for (size_t i = 0; i < starts_.size(); ++i)
    chapters.push_back({AVRational{1, sampleRate_}, starts_[i],
                        i + 1 < starts_.size() ? starts_[i + 1] : total_,
                        "Chapter " + std::to_string(i + 1)});
  out.SetChapters(chapters);
}

AacEncoder::Container AacEncoder::ChooseContainer() const {
  const std::string ext = LowerExtension(options_.Output);
  if (ext == ".m4a")
    return {"ipod", "iTunes M4A", ""};
  if (ext == ".m4r")
    return {"ipod", "iTunes M4A (ringtone, .m4r)", ""};
  // Audiobook players know their files by this brand.
  if (ext == ".m4b")
    return {"ipod", "iTunes audiobook (M4B)", "M4B "};
  if (ext == ".mp4")
    return {"mp4", "MP4", ""};
  throw ToolError("the output name must end in .m4a, .m4b, .m4r or .mp4: \"" + options_.Output +
                  "\"");
}

void AacEncoder::RefuseExisting() const {
  struct stat info;
  if (lstat(options_.Output.c_str(), &info) == 0)
    throw ToolError("output file \"" + options_.Output + "\" exists already; it is not replaced");
}

void AacEncoder::ShowBanner() {
  console_.Row("Vorlix AAC encoder 1.0 - AAC-LC in MP4, one continuous stream over all inputs");
  console_.Row(std::string("Built on FFmpeg ") + av_version_info() +
               " (" LIBAVCODEC_IDENT ", " LIBAVFORMAT_IDENT ")");
}

void AacEncoder::ShowSettings(const Container &container) {
  const size_t count = options_.Inputs.size();
  console_.Row("Inputs: " + std::to_string(count) + (count == 1 ? " file, " : " files, ") +
               Describe(inputRate_, channels_, channelMask_));
  if (sampleRate_ != inputRate_)
    console_.Row("Resampling: " + std::to_string(inputRate_) + " Hz to " +
                 std::to_string(sampleRate_) + " Hz" +
                 (options_.SampleRate == EncoderOptions::SampleRateChoice::Keep
                      ? ", which AAC carries"
                  : options_.SampleRate == EncoderOptions::SampleRateChoice::Auto
                      ? ", which every AAC player decodes"
                      : ", as asked"));
  if (options_.Rate == EncoderOptions::Rate::Quality) {
    console_.Row("Rate: variable bit rate, quality " + Fixed(options_.Quality, 2) +
                 " (FFmpeg scale " + Fixed(QualityScale(options_.Quality), 3) + ")");
  } else {
    bitrateUsed_ = UsableBitrate(options_.BitsPerSecond, channels_, sampleRate_);
    std::string mode = options_.Rate == EncoderOptions::Rate::Constant ? "constant" : "target";
    std::string row = "Rate: " + mode + " bit rate " + std::to_string(bitrateUsed_) + " bit/s";
    if (bitrateUsed_ != options_.BitsPerSecond)
      row += " (asked " + std::to_string(options_.BitsPerSecond) +
             "; this is the most an AAC frame holds)";
    console_.Row(row);
  }
  console_.Row("Output: " + options_.Output + " (" + container.Shown + ")");
  for (size_t i = 0; i < spans_.size(); ++i)
    ShowInput(i);
  if (count > Mp4Layout::ChapterListLimit)
    console_.Row("Chapters: " + std::to_string(count) +
                 ", more than the movie's chapter list holds (" +
                 std::to_string(Mp4Layout::ChapterListLimit) +
                 "): that list is left out; the chapter track holds all " + std::to_string(count));
}

void AacEncoder::ShowInput(size_t i) {
  if (skipped_[i])
    return;
  const SampleRange &range = options_.Ranges[i];
  const bool whole = range.From == 0 && range.To == SampleRange::ToEnd;
  console_.Row("Input " + std::to_string(i + 1) + ": " + options_.Inputs[i] +
               (whole ? ""
                      : " (samples " + std::to_string(range.From) + " to " +
                            (range.To == SampleRange::ToEnd ? std::string("its end")
                                                            : std::to_string(range.To)) +
                            ")") +
               (inputChannels_[i] != channels_
                    ? " (mono, up-mixed to " + std::to_string(channels_) + " channels)"
                    : ""));
}

void AacEncoder::StartStream(Mp4Output &out, const Container &container) {
  stream_ = out.AddStream(encoder_->time_base);
  if (avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0)
    throw ToolError("out of memory");
  // The edit list that trims priming and padding is counted in the movie's time scale;
  // at the sample rate it is exact to the sample (the default, 1/1000 s, is not).
  out.WriteHeader(sampleRate_, container.Brand);
}

void AacEncoder::CheckRange(size_t index, int64_t length) const {
  const SampleRange &range = options_.Ranges[index];
  // An input read whole that holds no samples is not a range's fault.
  const bool fromOut = range.From > 0 && range.From >= length, toOut = range.To > length;
  if (!fromOut && !toOut)
    return;
  throw ToolError(
      (fromOut ? "-from " + std::to_string(range.From) + " of input " + std::to_string(index + 1) +
                     " \"" + options_.Inputs[index] + "\" lies at or past its end"
               : "-to " + std::to_string(range.To) + " of input " + std::to_string(index + 1) +
                     " \"" + options_.Inputs[index] + "\" lies past its end") +
      ": it holds " + std::to_string(length) + " samples; nothing was written");
}

void AacEncoder::EncodeInputs() {
  for (size_t i = 0; i < options_.Inputs.size(); ++i)
    EncodeInput(i);
  if (total_ == 0)
    throw ToolError("the inputs hold no audio samples; nothing was written");
}

void AacEncoder::EncodeInput(size_t index) {
  if (index == spans_.size()) {
    if (!CheckInput(index))
      return;
    ShowInput(index);
    // An input that came late lengthens what the segments are planned over.
    if (parallel_)
      parallel_->Expect(KnownLength());
  }
  if (skipped_[index])
    return;
  const std::string &path = options_.Inputs[index];
  const WavSpan &span = spans_[index];
  const SampleRange &range = options_.Ranges[index];
  starts_.push_back(total_);
  // Its last holder removes a temporary input: this reading, or the last segment to read it.
  const std::shared_ptr<void> hold = InputHold(path, options_.Remove[index]);
  PcmInput input(path, span.ToFileEnd);
  if (input.SampleRate() != inputRate_ || (input.Channels() != channels_ && input.Channels() != 1))
    throw ToolError("\"" + path + "\" changed while it was being encoded; nothing was written");
  input.ConvertTo(sampleRate_, channels_);
  input.Select(range);
  if (parallel_)
    parallel_->AddInput({path, span.ToFileEnd, range, total_, hold});
  for (;;) {
    // Measured as they come, before the encoding takes them: the end of the input (the
    // resampler's last samples) too.
    const int before = av_audio_fifo_size(fifo_.get());
    const bool more = input.ReadInto(fifo_.get());
    if (loudness_)
      loudness_->Add(fifo_.get(), before);
    if (!more)
      break;
    if (parallel_)
      parallel_->Feed(fifo_.get());
    else
      EncodeFrames(false);
    ShowProgress(false);
  }
  // Where the header gave no length, only the end of the reading shows a range past it.
  if (span.Frames < 0)
    CheckRange(index, input.SamplesRead());
  const int64_t end = range.To == SampleRange::ToEnd ? span.Frames : range.To;
  if (span.Frames >= 0 && input.SamplesRead() < end)
    throw ToolError("\"" + path + "\" ended after " + std::to_string(input.SamplesRead()) +
                    " of the " + std::to_string(span.Frames) +
                    " samples it held when encoding began: it was cut short while being read; "
                    "nothing was written");
  total_ += input.SamplesDelivered();
}

void AacEncoder::Finish(Mp4Output &out) {
  if (parallel_) {
    parallel_->Finish(fifo_.get());
  } else {
    EncodeFrames(true);
    Send(nullptr);
  }
  ShowProgress(true);
  // Added only now, before the trailer: the muxer then builds its chapter track from the
  // start times measured while reading, not from estimates made before.
  SetChapters(out);
  out.WriteTrailer();
}

void AacEncoder::WriteGapless(const AtomicFile &file) const {
  Gapless gapless;
  gapless.Priming = uint32_t(encoder_->initial_padding);
  gapless.Samples = uint64_t(total_);
  gapless.Padding = uint32_t(packets_ * FrameSize - encoder_->initial_padding - total_);
  WriteToolItems(file.ReopenPath(), gapless, options_.Output);
}

void AacEncoder::Arrange(const AtomicFile &file) const {
  Mp4Layout layout(file.Fd(), options_.Output);
  layout.Ungroup(out_->TakeFrames());
  layout.ChaptersCountedIn(uint32_t(out_->ChapterScale()));
  layout.LeaveRoom(uint64_t(options_.TagRoom));
  // FFmpeg declares a variable rate as if it were constant (peak = mean, no buffer).
  if (options_.Rate == EncoderOptions::Rate::Quality)
    layout.DeclareRates(layout.MeasuredRates());
  layout.Write();
}

void AacEncoder::ShowSummary() const {
  const size_t count = starts_.size();
  const double seconds = double(total_) / sampleRate_;
  const double kbps = bytes_ * 8.0 / seconds / 1000.0;
  console_.Row("Wrote " + options_.Output + ": " + std::to_string(count) +
               (count == 1 ? " chapter, " : " chapters, ") + Fixed(seconds, 3) + " seconds");
  if (loudness_)
    console_.Row(!std::isfinite(loudness_->Loudness())
                     ? std::string("Loudness: none, the audio is silent")
                     : "Loudness: " + Fixed(loudness_->Loudness(), 2) + " LUFS, ReplayGain " +
                           Fixed(loudness_->Gain(), 2) + " dB, peak " +
                           Fixed(loudness_->Peak(), 6));
  // The last row, read by the job: the encoder adds no filler, so sparse audio stays below
  // the rate asked.
  std::string row = "Average bit rate: " + Fixed(kbps, 1) + " kbit/s";
  if (options_.Rate != EncoderOptions::Rate::Quality)
    row += " (asked " +
           Fixed(options_.BitsPerSecond / 1000.0, options_.BitsPerSecond % 1000 ? 3 : 0) + ")";
  console_.Row(row);
}

void AacEncoder::Run() {
  const Container container = ChooseContainer();
  RefuseExisting();
  ShowBanner();
  CheckInputs();
  if (!options_.Pool.empty())
    pool_ = std::make_unique<CorePool>(options_.Pool);
  ShowSettings(container);

  AtomicFile file(options_.Output);
  OpenEncoder();
  if (options_.Loudness)
    loudness_ = std::make_unique<LoudnessMeter>(channels_, sampleRate_);
  Mp4Output out(file.Fd(), container.Muxer, container.Muxer, options_.Output);
  out_ = &out;
  StartStream(out, container);
  // On one thread with a pool, segments only where cores come free: the threads must be able
  // to read their samples from the files for it.
  if (options_.Threads > 1 || (pool_ && randomAccess_))
    StartSegments();
  console_.Row("Encoding...");
  EncodeInputs();
  Finish(out);
  WriteGapless(file);
  Arrange(file);
  // Before the output's name: a file the encoder made always has its blocks beside it.
  if (!options_.LoudnessBlocks.empty())
    ReplaceFileContents(options_.LoudnessBlocks, LoudnessBlocksText(loudness_->Blocks()));
  file.CommitNew();
  ShowSummary();
}
