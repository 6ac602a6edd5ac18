/*
 * Converts places in audio between units. Sample turns Units counted at PerSecond into samples at
 * a given rate, OfSamples turns samples into 75ths of a second, and Text prints mm:ss:ff, going
 * through OfSamples first when the place isn't counted in frames.
 */
#include "platform/CueTime.h"

#include <algorithm>
#include <limits>

std::int64_t TCueTime::Sample(std::uint32_t SampleRate) const {
  if (Units <= 0 || PerSecond == 0)
    return 0;
  if (PerSecond == SampleRate)
    return Units;
  // Whole seconds and the rest apart, so that neither product leaves 64 bits.
  const auto units = static_cast<std::uint64_t>(Units);
  const std::uint64_t seconds = units / PerSecond;
  const std::uint64_t rest = units % PerSecond;
  std::uint64_t whole = 0;
  if (__builtin_mul_overflow(seconds, std::uint64_t{SampleRate}, &whole))
    return std::numeric_limits<std::int64_t>::max();
  // Half the divisor is added to round to the nearest sample: one frame at 32000 Hz is (32000 +
  // 37) / 75 = 427, not 426. As rest is below PerSecond, the product of two 32-bit values fits 64
  // bits.
  const std::uint64_t part = (rest * SampleRate + PerSecond / 2) / PerSecond;
  std::uint64_t sample = 0;
  if (__builtin_add_overflow(whole, part, &sample) ||
      sample > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(sample);
}

QString TCueTime::Text() const {
  std::int64_t frames = 0;
  if (PerSecond == FramesPerSecond)
    frames = Units;
  else if (PerSecond != 0)
    frames = OfSamples(Units, PerSecond).Units;
  const std::int64_t seconds = frames / FramesPerSecond;
  // Two digits are the least width, not the most: 6000 seconds print as 100:00:00.
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(frames % FramesPerSecond, 2, 10, QLatin1Char('0'));
}

TCueTime TCueTime::OfSamples(std::int64_t Samples, std::uint32_t SampleRate) {
  if (Samples <= 0 || SampleRate == 0)
    return {};
  // Keeps seconds * 75 plus the at most 74 frames of the rest within 64 bits.
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / FramesPerSecond - 1;
  const std::int64_t seconds = std::min(Samples / SampleRate, most);
  const std::int64_t rest = Samples % SampleRate;
  return {seconds * FramesPerSecond + rest * FramesPerSecond / SampleRate, FramesPerSecond};
}
