// The loudness values of a source's tags in whatever form they were written, as the tagger
// gets them.
#include <gtest/gtest.h>

#include <map>

#include "sources/ReplayGain.h"

namespace {

// Runs a table of raw tag maps through TReplayGain: Read asks a lookup for the values, AddTo
// writes the usable ones into a tag set, and the entries must match in order. Gains come out with
// two decimals and " dB", peaks with six, so " +2 db " gives "2.00 dB" and "0.98" gives
// "0.980000".
TEST(ReplayGain, EveryWrittenFormGivesOneAndNoNumberGivesNone) {
  const struct {
    const char *Name;
    std::map<QString, QString> Tags;
    std::vector<TTag> Expected;
  } cases[] = {
      {"none", {}, {}},
      {"each form of a gain, a peak as it stands",
       {{"REPLAYGAIN_TRACK_GAIN", "-6.5"},
        {"REPLAYGAIN_TRACK_PEAK", "0.98"},
        {"REPLAYGAIN_ALBUM_GAIN", " +2 db "},
        {"REPLAYGAIN_ALBUM_PEAK", "1.0451"}},
       {{"ReplayGainTrackGain", "-6.50 dB"},
        {"ReplayGainTrackPeak", "0.980000"},
        {"ReplayGainAlbumGain", "2.00 dB"},
        {"ReplayGainAlbumPeak", "1.045100"}}},
      {"a gain just below zero is no minus zero",
       {{"REPLAYGAIN_TRACK_GAIN", "-0.001 dB"}},
       {{"ReplayGainTrackGain", "0.00 dB"}}},
      {"no number, a negative peak, a gain no player applies: none",
       {{"REPLAYGAIN_TRACK_GAIN", "loud"},
        {"REPLAYGAIN_TRACK_PEAK", "-0.5"},
        {"REPLAYGAIN_ALBUM_GAIN", "-1e300 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "nan"}},
       {}},
      {"an album value alone",
       {{"REPLAYGAIN_ALBUM_GAIN", "-8 dB"}},
       {{"ReplayGainAlbumGain", "-8.00 dB"}}},
  };
  for (const auto &c : cases) {
    const TReplayGain gain = TReplayGain::Read([&c](const QString &name) {
      const auto found = c.Tags.find(name);
      // A name that is absent gives a null QString, which must lead to no entry and not to a zero
      // gain.
      return found == c.Tags.end() ? QString() : found->second;
    });
    TTagSet tags;
    gain.AddTo(tags);
    EXPECT_EQ(tags.Entries, c.Expected) << c.Name;
    // Empty has to agree with AddTo: true exactly when nothing is added.
    EXPECT_EQ(gain.Empty(), c.Expected.empty()) << c.Name;
  }
}

} // namespace
