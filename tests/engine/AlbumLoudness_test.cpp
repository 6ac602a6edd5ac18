// Which files of a separate run take which album values: an album a folder, gated over all
// its files' blocks, and the sources' own album values before any measure.
#include <gtest/gtest.h>

#include "engine/AlbumLoudness.h"

namespace {

const TTagSet Plain = {{{"Title", "T"}}, {}};
const TTagSet OwnTrack = {{{"ReplayGainTrackGain", "-6.00 dB"}}, {}};
const TTagSet OwnAlbum = {{{"ReplayGainAlbumGain", "-7.00 dB"}}, {}};

// A track of steady loudness: `seconds` of blocks at `lufs`, peaking at `peak`.
LoudnessBlocks Steady(double lufs, double peak, int seconds = 3) {
  return {peak, std::vector<double>(std::size_t(seconds * 10 - 3), LoudnessEnergy(lufs))};
}

TAlbumTrack Track(const char *Output, const char *Folder, const TTagSet &Tags,
                  std::optional<LoudnessBlocks> Blocks) {
  return {QString::fromUtf8(Output), QString::fromUtf8(Folder), &Tags, std::move(Blocks)};
}

} // namespace

TEST(AlbumLoudness, MeasuresAnAlbumOnlyWhereNoneOfItsSourcesCarriesOne) {
  // -14 LUFS for 3 s and -20 LUFS for 6 s: their blocks' mean energy, not their mean figure.
  const double twoTracks =
      EnergyLoudness((27 * LoudnessEnergy(-14) + 57 * LoudnessEnergy(-20)) / 84.0);
  const QString twoGain = QString::number(-18 - twoTracks, 'f', 2) + QStringLiteral(" dB");
  const struct {
    const char *Name;
    std::vector<TAlbumTrack> Tracks;
    std::vector<std::size_t> Tagged; // the tracks that take the album values, in order
    QString Gain, Peak;
    int Notes; // why an album has none
  } cases[] = {
      {"one album",
       {Track("a.m4a", "/x/", Plain, Steady(-14, 0.5)),
        Track("b.m4a", "/x/", OwnTrack, Steady(-20, 0.9, 6))},
       {0, 1},
       twoGain,
       "0.900000",
       0},
      {"one file is no album", {Track("a.m4a", "/x/", Plain, Steady(-14, 0.5))}, {}, {}, {}, 0},
      {"a source's own album values win",
       {Track("a.m4a", "/x/", OwnAlbum, Steady(-14, 0.5)),
        Track("b.m4a", "/x/", Plain, Steady(-20, 0.9))},
       {},
       {},
       {},
       1},
      {"every source's own album values",
       {Track("a.m4a", "/x/", OwnAlbum, Steady(-14, 0.5)),
        Track("b.m4a", "/x/", OwnAlbum, Steady(-20, 0.9))},
       {},
       {},
       {},
       0},
      {"a file's blocks missing",
       {Track("a.m4a", "/x/", Plain, Steady(-14, 0.5)), Track("b.m4a", "/x/", Plain, {})},
       {},
       {},
       {},
       1},
      {"silence",
       {Track("a.m4a", "/x/", Plain, Steady(-80, 0)), Track("b.m4a", "/x/", Plain, Steady(-90, 0))},
       {},
       {},
       {},
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList notes;
    const std::vector<TAlbumTagging> taggings = AlbumTaggings(c.Tracks, notes);
    std::vector<std::size_t> tagged;
    for (const TAlbumTagging &tagging : taggings)
      tagged.push_back(tagging.Track);
    EXPECT_EQ(tagged, c.Tagged);
    for (const TAlbumTagging &tagging : taggings) {
      EXPECT_EQ(tagging.Tags.Entries, (std::vector<TTag>{{"ReplayGainAlbumGain", c.Gain},
                                                         {"ReplayGainAlbumPeak", c.Peak}}));
    }
    EXPECT_EQ(notes.size(), c.Notes) << notes.join(u'\n').toStdString();
    for (const QString &note : std::as_const(notes))
      EXPECT_TRUE(note.contains(QStringLiteral("/x/"))) << note.toStdString();
  }
}

// Two folders are two albums, each on its own scale.
TEST(AlbumLoudness, EachFolderIsAnAlbumOfItsOwn) {
  const std::vector<TAlbumTrack> tracks = {Track("a.m4a", "/x/", Plain, Steady(-14, 0.5)),
                                           Track("c.m4a", "/y/", Plain, Steady(-10, 0.3)),
                                           Track("b.m4a", "/x/", Plain, Steady(-14, 0.9)),
                                           Track("d.m4a", "/y/", Plain, Steady(-10, 0.7))};
  QStringList notes;
  const std::vector<TAlbumTagging> taggings = AlbumTaggings(tracks, notes);
  ASSERT_EQ(taggings.size(), 4u);
  const std::vector<TTag> x = {{"ReplayGainAlbumGain", "-4.00 dB"},
                               {"ReplayGainAlbumPeak", "0.900000"}},
                          y = {{"ReplayGainAlbumGain", "-8.00 dB"},
                               {"ReplayGainAlbumPeak", "0.700000"}};
  for (const TAlbumTagging &tagging : taggings)
    EXPECT_EQ(tagging.Tags.Entries, tagging.Track % 2 == 0 ? x : y) << tagging.Track;
}
