/*
 * Turns loudness figures into energies and back, gates the blocks of several tracks as one
 * programme, and stores a track's blocks as text. The text is a header line, then the peak, then
 * one energy a line; the reader accepts only what keeps to that form.
 */
#include "base/LoudnessBlocks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr std::string_view Header = "vorlix loudness blocks 1\n";
constexpr double AbsoluteGateLufs = -70.0;
constexpr double RelativeGateLu = -10.0;

void AppendFigure(std::string &text, double value) {
  char figure[32];
  // Without a precision to_chars writes the shortest text that reads back to the same double, at
  // most 24 characters, so the buffer holds any value.
  const auto end = std::to_chars(figure, figure + sizeof figure, value).ptr;
  text.append(figure, end);
  text += '\n';
}

// The next line of `text` from `at` as a finite figure of at least zero.
bool ReadFigure(std::string_view text, std::size_t &at, double &value) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos)
    return false;
  const auto [ptr, error] = std::from_chars(text.data() + at, text.data() + end, value);
  // The number must fill its line: "0.5x" or an empty line fails. `at` moves on only after
  // success.
  if (error != std::errc() || ptr != text.data() + end || !std::isfinite(value) || value < 0)
    return false;
  at = end + 1;
  return true;
}

} // namespace

double LoudnessEnergy(double lufs) {
  // The inverse of EnergyLoudness: -0.691 LUFS is energy 1, and each 10 LU is a factor of ten.
  return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0;
}

double EnergyLoudness(double energy) {
  return energy > 0 ? 10.0 * std::log10(energy) - 0.691 : -HUGE_VAL;
}

double IntegratedLoudness(const std::vector<const LoudnessBlocks *> &tracks) {
  // The sums as BS.1770 takes them: the mean energy of the blocks that pass a gate.
  const auto mean = [&tracks](double gate) {
    double sum = 0;
    std::size_t count = 0;
    for (const LoudnessBlocks *track : tracks)
      for (double energy : track->Energies)
        if (energy >= gate) {
          sum += energy;
          ++count;
        }
    return count ? sum / double(count) : 0.0;
  };
  const double gate = LoudnessEnergy(AbsoluteGateLufs);
  // Zero here means that no block passed, as any that does has an energy above zero.
  const double absolute = mean(gate);
  if (absolute <= 0)
    return -HUGE_VAL;
  // Both gates: a block below the absolute one never counts, however quiet the rest.
  return EnergyLoudness(mean(std::max(gate, absolute * std::pow(10.0, RelativeGateLu / 10.0))));
}

std::string LoudnessBlocksText(const LoudnessBlocks &blocks) {
  std::string text(Header);
  AppendFigure(text, blocks.Peak);
  for (double energy : blocks.Energies)
    AppendFigure(text, energy);
  return text;
}

bool ReadLoudnessBlocks(std::string_view text, LoudnessBlocks &blocks) {
  if (text.substr(0, Header.size()) != Header)
    return false;
  std::size_t at = Header.size();
  // Filled apart and moved over at the end, so a text that fails halfway leaves the caller's
  // blocks as they were.
  LoudnessBlocks read;
  if (!ReadFigure(text, at, read.Peak))
    return false;
  // A text that ends after the peak is valid and gives no energies.
  while (at < text.size()) {
    double energy = 0;
    if (!ReadFigure(text, at, energy))
      return false;
    read.Energies.push_back(energy);
  }
  blocks = std::move(read);
  return true;
}
