#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <ebur128.h>

#include "base/LoudnessBlocks.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

// The loudness of what is encoded, measured on the samples as the encoder takes them: EBU
// R128 integrated loudness and the sample peak, for ReplayGain 2.0 (gain = -18 LUFS less
// the loudness). Its gating blocks are kept, so that an album can be gated over all of its
// tracks' blocks together.
class LoudnessMeter {
public:
  LoudnessMeter(int channels, int rate);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter &) = delete;
  LoudnessMeter &operator=(const LoudnessMeter &) = delete;

  // Measures the samples of `fifo` (planar float) from `offset` on, leaving them there.
  void Add(AVAudioFifo *fifo, int offset);
  // Integrated loudness in LUFS; -HUGE_VAL for silence.
  double Loudness() const;
  double Peak() const; // of full scale
  // The ReplayGain 2.0 gain in dB: -18 LUFS less the loudness (0 for silence).
  double Gain() const;
  // The blocks so far (and the peak): a block ends at every 100 ms from the first 400 ms on.
  const LoudnessBlocks &Blocks() const { return blocks_; }

private:
  struct Free {
    void operator()(ebur128_state *state) const;
  };
  // Frames of `interleaved_` from `first` on, a block taken at each 100 ms they reach.
  void Measure(std::size_t first, std::size_t count);
  // At a 100 ms boundary: the block that ends there, once there are 400 ms.
  void TakeStep();

  std::unique_ptr<ebur128_state, Free> state_;
  int channels_;
  std::size_t step_; // frames in 100 ms, as libebur128 counts them
  // libebur128's 100 ms window is the step, so that a block is made of four steps' energies;
  // at a rate of no whole frames in 100 ms (11025) it is not, and a block is asked of it whole.
  bool byStep_;
  std::array<double, 4> steps_{}; // the last four steps' energies, by stepCount_ % 4
  std::uint64_t stepCount_ = 0;
  std::uint64_t frames_ = 0; // measured so far
  LoudnessBlocks blocks_;
  std::vector<float> planar_, interleaved_;
};
