#include "tools/encoder/LoudnessMeter.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cmath>

void LoudnessMeter::Free::operator()(ebur128_state *state) const { ebur128_destroy(&state); }

LoudnessMeter::LoudnessMeter(int channels, int rate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                          EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK)),
      channels_(channels) {
  if (!state_)
    throw ToolError("out of memory");
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(AVAudioFifo *fifo, int offset) {
  const int count = av_audio_fifo_size(fifo) - offset;
  if (count <= 0)
    return;
  planar_.resize(size_t(count) * size_t(channels_));
  std::vector<void *> planes(static_cast<size_t>(channels_), nullptr);
  for (int c = 0; c < channels_; ++c)
    planes[size_t(c)] = planar_.data() + size_t(c) * size_t(count);
  if (av_audio_fifo_peek_at(fifo, planes.data(), count, offset) != count)
    throw ToolError("cannot measure the loudness: the samples could not be read back");
  interleaved_.resize(planar_.size());
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < channels_; ++c)
      interleaved_[size_t(i) * size_t(channels_) + size_t(c)] =
          planar_[size_t(c) * size_t(count) + size_t(i)];
  if (ebur128_add_frames_float(state_.get(), interleaved_.data(), size_t(count)) != EBUR128_SUCCESS)
    throw ToolError("out of memory");
}

double LoudnessMeter::Loudness() const {
  double loudness = -HUGE_VAL;
  ebur128_loudness_global(state_.get(), &loudness);
  return loudness;
}

double LoudnessMeter::Peak() const {
  double peak = 0;
  for (int c = 0; c < channels_; ++c) {
    double channel = 0;
    if (ebur128_sample_peak(state_.get(), unsigned(c), &channel) == EBUR128_SUCCESS)
      peak = std::max(peak, channel);
  }
  return peak;
}

double LoudnessMeter::Gain() const {
  const double loudness = Loudness();
  return std::isfinite(loudness) ? -18.0 - loudness : 0.0;
}
