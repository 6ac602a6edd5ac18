#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <ebur128.h>

extern "C" {
#include <libavutil/audio_fifo.h>
}

// The loudness of what is encoded, measured on the samples as the encoder takes them: EBU
// R128 integrated loudness and the sample peak, for ReplayGain 2.0 (gain = -18 LUFS less
// the loudness).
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

private:
  struct Free {
    void operator()(ebur128_state *state) const;
  };
  std::unique_ptr<ebur128_state, Free> state_;
  int channels_;
  float peak_ = 0;
  std::vector<float> planar_, interleaved_;
};
