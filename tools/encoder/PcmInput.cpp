#include "tools/encoder/PcmInput.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace {

// The WAV forms by their first bytes, named to FFmpeg: its probing would otherwise be a good
// share of the encoder's work with many short inputs. Anything else it probes.
const char *WavFormat(const std::string &path) {
  char head[12] = {};
  std::ifstream(path, std::ios::binary).read(head, sizeof head);
  const std::string_view id(head, 4), form(head + 8, 4);
  if ((id == "RIFF" || id == "RF64" || id == "BW64") && form == "WAVE")
    return "wav";
  if (id == "riff") // the first bytes of Wave64's GUID
    return "w64";
  return nullptr;
}

AudioDecoder::Setup WavSetup(const std::string &path, bool toFileEnd) {
  AudioDecoder::Setup setup;
  setup.FormatName = WavFormat(path);
  if (toFileEnd)
    setup.FormatOptions.emplace("ignore_length", "1");
  return setup;
}

bool IsFloat(int format) {
  const auto packed = av_get_packed_sample_fmt(AVSampleFormat(format));
  return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

} // namespace

PcmInput::PcmInput(const std::string &path, bool toFileEnd)
    : decoder_(path, WavSetup(path, toFileEnd)), outRate_(SampleRate()), outChannels_(Channels()) {
  if (SampleRate() <= 0 || Channels() <= 0)
    throw ToolError("\"" + path + "\" gives no sample rate or channel count");
}

void PcmInput::ConvertTo(int rate, int channels) {
  outRate_ = rate;
  outChannels_ = channels;
}

bool PcmInput::RandomAccess() const {
  // FFmpeg finds a PCM sample's place from the header's byte rate, so it must be the true one.
  const AVStream *stream = decoder_.Stream();
  const AVCodecParameters *par = stream->codecpar;
  const int bits = av_get_bits_per_sample(par->codec_id);
  const std::string format = decoder_.FormatName();
  return (format == "wav" || format == "w64") && bits > 0 &&
         par->block_align == bits / 8 * Channels() &&
         (par->bit_rate == 0 || par->bit_rate == int64_t(bits) * Channels() * SampleRate()) &&
         stream->time_base.num == 1 && stream->time_base.den == SampleRate() &&
         outRate_ == SampleRate();
}

void PcmInput::Select(const SampleRange &range) {
  from_ = wanted_ = range.From;
  to_ = range.To;
  // Elsewhere the samples before the range are decoded and dropped.
  if (from_ > 0 && RandomAccess())
    StartAt(from_);
}

void PcmInput::StartAt(int64_t at) {
  decoder_.Seek(at);
  startAt_ = wanted_ = at;
  delivered_ = at - from_; // at the file's own rate, as RandomAccess promises
}

void PcmInput::StartConverter(const AVFrame *frame) {
  // Default layouts on both sides: whatever channel mask the file declares, equal counts
  // are a pure sample-format change and never a remix.
  AVChannelLayout in, out;
  av_channel_layout_default(&in, Channels());
  av_channel_layout_default(&out, outChannels_);
  int rc = swr_alloc_set_opts2(av::Out(swr_), &out, AV_SAMPLE_FMT_FLTP, outRate_, &in,
                               AVSampleFormat(frame->format), SampleRate(), 0, nullptr);
  // A rate change through soxr at its highest precision: what it adds below the passband lies
  // under the noise of 24-bit audio, where FFmpeg's own resampler leaves it audible.
  if (rc >= 0 && outRate_ != SampleRate()) {
    rc = av_opt_set_int(swr_.get(), "resampler", SWR_ENGINE_SOXR, 0);
    if (rc >= 0)
      rc = av_opt_set_double(swr_.get(), "precision", 28, 0);
  }
  if (rc >= 0 && outChannels_ != Channels()) {
    // Mono beside stereo sounds as it did on its own: at full level in the front pair,
    // not lowered by half as a centre channel would be.
    std::vector<double> matrix(size_t(outChannels_), 0.0);
    for (int c = 0; c < std::min(outChannels_, 2); ++c)
      matrix[size_t(c)] = 1.0;
    rc = swr_set_matrix(swr_.get(), matrix.data(), 1);
  }
  if (rc >= 0)
    rc = swr_init(swr_.get());
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (rc < 0)
    decoder_.Fail("cannot convert the samples of", rc);
  floatInput_ = IsFloat(frame->format);
}

void PcmInput::Reserve(int samples) {
  if (samples <= convertedCapacity_)
    return;
  converted_.reset();
  if (av_samples_alloc_array_and_samples(av::Out(converted_), nullptr, outChannels_, samples,
                                         AV_SAMPLE_FMT_FLTP, 0) < 0)
    throw ToolError("out of memory");
  convertedCapacity_ = samples;
}

void PcmInput::CheckFinite(int samples) const {
  // The AAC encoder would refuse the frame with no more than "Invalid argument".
  const auto **planes = const_cast<const float **>(reinterpret_cast<float **>(converted_.get()));
  for (int c = 0; c < outChannels_; ++c)
    for (int i = 0; i < samples; ++i)
      if (!std::isfinite(planes[c][i])) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f", double(delivered_ + i) / outRate_);
        throw ToolError("\"" + Path() + "\" holds a sample that is not a number (NaN or " +
                        "infinity) at " + at +
                        " seconds: the file is damaged; nothing was written");
      }
}

int64_t PcmInput::LengthAtOutRate() const {
  return av_rescale_rnd(samplesRead_ - from_, outRate_, SampleRate(), AV_ROUND_NEAR_INF);
}

void PcmInput::Deliver(int samples, AVAudioFifo *fifo) {
  // Never beyond the input's length at the new rate: the resampler's rounding must not
  // move the following chapters.
  samples = int(std::clamp<int64_t>(LengthAtOutRate() - delivered_, 0, samples));
  if (floatInput_)
    CheckFinite(samples);
  if (av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted_.get()), samples) < samples)
    throw ToolError("out of memory");
  delivered_ += samples;
}

void PcmInput::Finish(AVAudioFifo *fifo) {
  finished_ = true;
  if (!swr_)
    return;
  for (;;) {
    Reserve(4096);
    const int got = swr_convert(swr_.get(), converted_.get(), convertedCapacity_, nullptr, 0);
    if (got < 0)
      decoder_.Fail("cannot convert the samples of", got);
    if (got == 0)
      break;
    Deliver(got, fifo);
  }
  // What the filter kept back at the very end comes as silence, for the exact length.
  const int64_t missing = LengthAtOutRate() - delivered_;
  if (missing > 0) {
    Reserve(int(missing));
    av_samples_set_silence(converted_.get(), 0, int(missing), outChannels_, AV_SAMPLE_FMT_FLTP);
    Deliver(int(missing), fifo);
  }
}

bool PcmInput::ReadInto(AVAudioFifo *fifo) {
  if (finished_)
    return false;
  const bool rangeEnded = to_ != SampleRange::ToEnd && samplesRead_ >= to_;
  const AVFrame *frame = rangeEnded ? nullptr : decoder_.Next();
  if (!frame) {
    Finish(fifo);
    return false;
  }
  if (frame->ch_layout.nb_channels != Channels() || frame->sample_rate != SampleRate())
    throw ToolError("\"" + Path() + "\" changes its sample rate or channel count midway");
  if (!swr_)
    StartConverter(frame);
  if (startAt_ >= 0) {
    if (frame->pts == AV_NOPTS_VALUE || frame->pts > startAt_)
      throw ToolError("cannot find sample " + std::to_string(startAt_) + " of \"" + Path() +
                      "\" again");
    samplesRead_ = frame->pts;
    startAt_ = -1;
  }
  // Only the frame's part from the first wanted sample to the range's end is converted.
  const int64_t first = samplesRead_, end = first + frame->nb_samples;
  const int64_t last = to_ == SampleRange::ToEnd ? end : std::min(end, to_);
  const int skip = int(std::clamp<int64_t>(wanted_ - first, 0, frame->nb_samples));
  const int count = int(std::max<int64_t>(0, last - first - skip));
  samplesRead_ = std::max(first, last);
  if (count == 0)
    return true;
  const auto format = AVSampleFormat(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const size_t step = size_t(av_get_bytes_per_sample(format)) * size_t(planar ? 1 : Channels());
  std::vector<const uint8_t *> in(size_t(planar ? Channels() : 1));
  for (size_t p = 0; p < in.size(); ++p)
    in[p] = frame->extended_data[p] + size_t(skip) * step;
  Reserve(int(swr_get_out_samples(swr_.get(), count)));
  const int got = swr_convert(swr_.get(), converted_.get(), convertedCapacity_, in.data(), count);
  if (got < 0)
    decoder_.Fail("cannot convert the samples of", got);
  Deliver(got, fifo);
  return true;
}
