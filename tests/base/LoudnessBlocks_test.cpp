// The gating of blocks' energies and their text between the encoder and the job.
#include "base/LoudnessBlocks.h"

#include <cmath>
#include <gtest/gtest.h>

// The relative gate follows the mean of the blocks left by the absolute one. With two blocks at
// -20 and one at -35 that mean is about -21.7 LUFS, so the gate lies near -31.7 and drops the
// quiet block.
TEST(LoudnessBlocks, GatesAbsolutelyThenRelatively) {
  const double loud = LoudnessEnergy(-20), quiet = LoudnessEnergy(-35),
               silent = LoudnessEnergy(-75);
  const struct {
    const char *Name;
    std::vector<std::vector<double>> Tracks;
    double Expected;
  } cases[] = {
      {"none", {}, -HUGE_VAL},
      {"only silence", {{0, silent, 0}}, -HUGE_VAL},
      {"silence never counts", {{loud, silent, silent, loud}}, -20},
      {"a block 15 LU below is gated out", {{loud, loud, quiet}}, -20},
      // -20 and -28 LUFS: the relative gate at 10 LU below their mean energy keeps both.
      {"the album's blocks as one",
       {{loud}, {LoudnessEnergy(-28), LoudnessEnergy(-28)}},
       EnergyLoudness((loud + 2 * LoudnessEnergy(-28)) / 3)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<LoudnessBlocks> tracks;
    for (const std::vector<double> &energies : c.Tracks)
      tracks.push_back({0.5, energies});
    // The pointers are taken only once tracks is complete, since a growing vector may move its
    // elements.
    std::vector<const LoudnessBlocks *> album;
    for (const LoudnessBlocks &track : tracks)
      album.push_back(&track);
    const double measured = IntegratedLoudness(album);
    // Subtracting equal infinities gives NaN, which no tolerance can bound, so silence is compared
    // exactly.
    if (std::isfinite(c.Expected))
      EXPECT_NEAR(measured, c.Expected, 1e-9);
    else
      EXPECT_EQ(measured, -HUGE_VAL);
  }
}

TEST(LoudnessBlocks, TheirTextIsReadBackExactlyAndNothingElseIs) {
  // Values such as 1.0 / 3 and 1e-300 survive only if the text carries enough digits and an
  // exponent; the comparisons below allow no rounding.
  const LoudnessBlocks blocks{0.98765432123456789, {0, 1e-300, 0.1, 1.0 / 3, 7.25e-8}};
  LoudnessBlocks read;
  ASSERT_TRUE(ReadLoudnessBlocks(LoudnessBlocksText(blocks), read));
  EXPECT_EQ(read.Peak, blocks.Peak);
  EXPECT_EQ(read.Energies, blocks.Energies);

  // Most bad texts are the valid one with a line added, so only that last line can be the cause of
  // the refusal.
  const std::string text = LoudnessBlocksText(blocks);
  const struct {
    const char *Name;
    std::string Text;
  } bad[] = {
      {"empty", ""},
      {"another header", "blocks\n0.5\n"},
      {"no peak", text.substr(0, text.find('\n') + 1)},
      {"cut in a figure", text.substr(0, text.size() - 3)},
      {"a word", text + "loud\n"},
      {"a negative energy", text + "-0.5\n"},
      {"not a number", text + "nan\n"},
      {"a figure in a comma locale", text + "0,5\n"},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.Name);
    // Starts out filled, so a reader that clears or extends its output before failing is noticed.
    LoudnessBlocks untouched = blocks;
    EXPECT_FALSE(ReadLoudnessBlocks(c.Text, untouched));
    EXPECT_EQ(untouched.Energies, blocks.Energies);
  }
}
