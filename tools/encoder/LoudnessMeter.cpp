#include "tools/encoder/LoudnessMeter.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cmath>

void LoudnessMeter::Free::operator()(ebur128_state *state) const { ebur128_destroy(&state); }

LoudnessMeter::LoudnessMeter(int channels, int rate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                          EBUR128_MODE_I)),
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
  // The peak is taken here, where every sample passes anyway: libebur128's own pass over them
  // for it would cost a third as much again as the loudness.
  float peak = peak_;
  for (int c = 0; c < channels_; ++c) {
    const float *from = planar_.data() + size_t(c) * size_t(count);
    for (int i = 0; i < count; ++i) {
      interleaved_[size_t(i) * size_t(channels_) + size_t(c)] = from[i];
      peak = std::max(peak, std::fabs(from[i]));
    }
  }
  peak_ = peak;
  if (ebur128_add_frames_float(state_.get(), interleaved_.data(), size_t(count)) != EBUR128_SUCCESS)
    throw ToolError("out of memory");
}

double LoudnessMeter::Loudness() const {
  double loudness = -HUGE_VAL;
  ebur128_loudness_global(state_.get(), &loudness);
  return loudness;
}

double LoudnessMeter::Peak() const { return peak_; }

double LoudnessMeter::Gain() const {
  const double loudness = Loudness();
  return std::isfinite(loudness) ? -18.0 - loudness : 0.0;
}
