#pragma once
// A track's loudness as its gating blocks: the energy (the channel-weighted mean square of the
// K-weighted samples) of each 400 ms block, one every 100 ms, and the sample peak. The encoder
// keeps them for the job; an album's loudness is gated over the union of its tracks' blocks,
// as one programme, not averaged from the tracks' figures.
#include <string>
#include <string_view>
#include <vector>

struct LoudnessBlocks {
  double Peak = 0; // of full scale
  std::vector<double> Energies;
};

// EBU R128 integrated loudness in LUFS of every block of `tracks` together: the absolute gate
// at -70 LUFS, then the relative one 10 LU below what passed it; -HUGE_VAL when no block
// passes.
double IntegratedLoudness(const std::vector<const LoudnessBlocks *> &tracks);

// A block's energy for its loudness in LUFS (0 for -HUGE_VAL), and back.
double LoudnessEnergy(double lufs);
double EnergyLoudness(double energy);

// The blocks as the encoder writes them for the job, every figure exact and in no locale.
std::string LoudnessBlocksText(const LoudnessBlocks &blocks);
// False when `text` is not such a text (cut short, or no figures).
bool ReadLoudnessBlocks(std::string_view text, LoudnessBlocks &blocks);
