#pragma once
#include <QString>
#include <cstdint>

// A place in an audio file, Units counted at PerSecond a second: a sheet's frames (75 a
// second) or, from a FLAC CUESHEET block, the stream's own samples.
struct TCueTime {
  std::int64_t Units = 0;
  std::uint32_t PerSecond = FramesPerSecond;

  static constexpr std::uint32_t FramesPerSecond = 75;

  // The nearest sample at SampleRate: a frame is 588 samples at 44.1 kHz, 640 at 48 kHz.
  // A place beyond what 64 bits hold gives INT64_MAX, which lies past the end of any audio.
  std::int64_t Sample(std::uint32_t SampleRate) const;
  // The place as a sheet writes it, mm:ss:ff (frames cut, not rounded).
  QString Text() const;
  // The place of a sample count at SampleRate, in frames (cut), for messages.
  static TCueTime OfSamples(std::int64_t Samples, std::uint32_t SampleRate);
};
