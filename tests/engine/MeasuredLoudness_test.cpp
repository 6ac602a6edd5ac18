// The encoder's measured loudness as the whole file's ReplayGain, where the sources give none.
#include <gtest/gtest.h>

#include "engine/MeasuredLoudness.h"

namespace {

const QStringList Measured = {"Wrote x.m4a: 2 chapters, 6.000 seconds",
                              "Loudness: -14.23 LUFS, ReplayGain -3.77 dB, peak 0.987650",
                              "Average bit rate: 190.2 kbit/s (asked 192)"};

TTagSet Tags(const std::vector<TTag> &Entries) { return {Entries, {}}; }

TEST(MeasuredLoudness, FillsWhatTheSourcesLeaveOpen) {
  const TTagSet none = Tags({{"Title", "T"}});
  const TTagSet ownTrack = Tags({{"ReplayGainTrackGain", "-6.00 dB"}});
  const TTagSet albumA = Tags({{"ReplayGainAlbumGain", "-6.00 dB"}});
  const TTagSet albumB = Tags({{"ReplayGainAlbumGain", "-7.00 dB"}});
  const std::vector<TTag> track = {{"ReplayGainTrackGain", "-3.77 dB"},
                                   {"ReplayGainTrackPeak", "0.987650"}};
  // The album values equal the track values, because the one output file is the whole album.
  const std::vector<TTag> both = {{"ReplayGainTrackGain", "-3.77 dB"},
                                  {"ReplayGainTrackPeak", "0.987650"},
                                  {"ReplayGainAlbumGain", "-3.77 dB"},
                                  {"ReplayGainAlbumPeak", "0.987650"}};
  // With one source only the track values can be filled, and a track gain of its own blocks them.
  // With several, the output gets all four values unless the sources share an album gain: -6.00
  // and -7.00 dB differ, so both pairs are written, while -6.00 twice leaves everything to the
  // sources.
  const struct {
    const char *Name;
    QStringList Rows;
    std::vector<const TTagSet *> Sources;
    std::vector<TTag> Expected;
  } cases[] = {
      {"one source without its own", Measured, {&none}, track},
      {"one source with its own track gain", Measured, {&ownTrack}, {}},
      {"an album gain alone leaves the track to the measure", Measured, {&albumA}, track},
      {"several of no shared album: the file is their album", Measured, {&none, &albumA}, both},
      {"several of two albums", Measured, {&albumA, &albumB}, both},
      {"several of one album keep theirs", Measured, {&albumA, &albumA}, {}},
      {"nothing measured", {"Average bit rate: 190.2 kbit/s"}, {&none}, {}},
      {"silence", {"Loudness: none, the audio is silent"}, {&none}, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MeasuredLoudness(c.Rows, c.Sources).Entries, c.Expected) << c.Name;
}

} // namespace
