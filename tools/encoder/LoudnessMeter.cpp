#include "tools/encoder/LoudnessMeter.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cmath>

void LoudnessMeter::Free::operator()(ebur128_state *state) const { ebur128_destroy(&state); }

// Only the loudness of its window (momentary, 400 ms) is asked of libebur128: at each 100 ms
// it gives the energy of the gating block that ends there, which the integrated mode would
// also keep in a list of its own.
LoudnessMeter::LoudnessMeter(int channels, int rate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                          EBUR128_MODE_M)),
      channels_(channels),
      step_(static_cast<std::size_t>((rate + 5) / 10)),
      byStep_(rate % 10 == 0) {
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
  float peak = float(blocks_.Peak);
  for (int c = 0; c < channels_; ++c) {
    const float *from = planar_.data() + size_t(c) * size_t(count);
    for (int i = 0; i < count; ++i) {
      interleaved_[size_t(i) * size_t(channels_) + size_t(c)] = from[i];
      peak = std::max(peak, std::fabs(from[i]));
    }
  }
  blocks_.Peak = peak;
  Measure(0, size_t(count));
}

void LoudnessMeter::Measure(std::size_t first, std::size_t count) {
  while (count > 0) {
    const std::size_t part = std::min(count, step_ - std::size_t(frames_ % step_));
    if (ebur128_add_frames_float(state_.get(), interleaved_.data() + first * size_t(channels_),
                                 part) != EBUR128_SUCCESS)
      throw ToolError("out of memory");
    frames_ += part;
    first += part;
    count -= part;
    if (frames_ % step_ == 0)
      TakeStep();
  }
}

void LoudnessMeter::TakeStep() {
  const bool whole = frames_ >= 4 * step_;
  double lufs = -HUGE_VAL;
  if (!byStep_) {
    if (whole) {
      ebur128_loudness_momentary(state_.get(), &lufs);
      blocks_.Energies.push_back(LoudnessEnergy(lufs));
    }
    return;
  }
  // A block's energy is the mean of its four 100 ms steps': each sample summed once, not in
  // each of the four blocks it belongs to, which is most of what the blocks cost.
  ebur128_loudness_window(state_.get(), 100, &lufs);
  steps_[stepCount_++ % steps_.size()] = LoudnessEnergy(lufs);
  if (whole)
    blocks_.Energies.push_back((steps_[0] + steps_[1] + steps_[2] + steps_[3]) / 4);
}

double LoudnessMeter::Loudness() const { return IntegratedLoudness({&blocks_}); }

double LoudnessMeter::Peak() const { return blocks_.Peak; }

double LoudnessMeter::Gain() const {
  const double loudness = Loudness();
  return std::isfinite(loudness) ? -18.0 - loudness : 0.0;
}
