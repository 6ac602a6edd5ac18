// Cue sheets a FLAC file carries: the CUESHEET block flac and metaflac write, read by hand
// from the file's metadata, and the CUESHEET comment, which wins for it has the titles; and
// blocks built byte by byte, cut short or odd, which must only ever give less.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"
#include "platform/CueSheet.h"
#include "platform/FlacCueBlock.h"

namespace {

using Bytes = std::string;

// At 75 frames a second, track 2 starts at 4 * 75 + 10 = 310 frames and track 3 at 7 * 75 + 74 =
// 599. Track 3 has neither title nor performer of its own, and the é is given as UTF-8 bytes.
const Bytes Sheet =
    "REM GENRE Rock\n"
    "PERFORMER \"Beyonc\xC3\xA9\"\n"
    "TITLE \"Album\"\n"
    "FILE \"Album.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Two\"\n"
    "    INDEX 00 00:03:00\n"
    "    INDEX 01 00:04:10\n"
    "  TRACK 03 AUDIO\n"
    "    INDEX 01 00:07:74\n";

// Each test gets its own dir_, so fixed names such as a.flac do not clash between tests.
class FlacCueTest : public ::testing::Test {
protected:
  // A ten-second CD-format FLAC file holding the sheet as its CUESHEET block.
  QString CdFlac() {
    MustRun({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir_.file("a.wav"), "synth", "10",
             "sine", "440"});
    WriteTextFile(dir_.file("a.cue"), Sheet);
    MustRun({"flac", "-s", "-f", "--cuesheet=" + dir_.file("a.cue"), "-o", dir_.file("a.flac"),
             dir_.file("a.wav")});
    return dir_.qfile("a.flac");
  }
  // Asks metaflac, so the length does not come from the code under test. The exit code is checked
  // with EXPECT because ASSERT cannot be used in a function that returns a value; stoll throws if
  // the output does not start with a number.
  std::int64_t TotalSamples(const QString &flac) {
    const ProgramResult shown =
        RunProgram({"metaflac", "--show-total-samples", flac.toStdString()});
    EXPECT_EQ(shown.ExitCode, 0) << shown.Output;
    return std::stoll(shown.Output);
  }
  TempDir dir_;
};

TEST_F(FlacCueTest, TheBlockFlacWrites) {
  const QString flac = CdFlac();
  const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(flac);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->IsValid()) << sheet->Error.toStdString();
  EXPECT_EQ(sheet->Files, QStringList{flac});
  ASSERT_EQ(sheet->Tracks.size(), 3u);
  EXPECT_EQ(sheet->TotalTracks, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sheet->Tracks[std::size_t(i)].Number, i + 1);
    // The block has no room for titles, so the tracks get made-up ones from their numbers,
    // although the sheet handed to flac named two of them.
    EXPECT_EQ(sheet->Tracks[std::size_t(i)].Title, QStringLiteral("Track 0%1").arg(i + 1));
    // Positions from the block count samples, so the unit is the file's rate and not the 75 frames
    // of a text sheet.
    EXPECT_EQ(sheet->Tracks[std::size_t(i)].Start.PerSecond, 44100u);
  }
  EXPECT_TRUE(sheet->Disc.Title.isEmpty());
  const std::int64_t total = TotalSamples(flac);
  EXPECT_EQ(total, 441000);
  // A cut takes the rate and length of the audio, here ten seconds: 10 * 44100 = 441000 samples.
  const TCueCut cut = sheet->Cut({{44100, total}});
  ASSERT_TRUE(cut.Error.isEmpty()) << cut.Error.toStdString();
  ASSERT_EQ(cut.Ranges.size(), 3u);
  // The same places as the sheet's own text gives them.
  const TCueCut fromText =
      TCueSheet::FromEmbedded(QString::fromStdString(Sheet), flac).Cut({{44100, total}});
  ASSERT_EQ(fromText.Ranges.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cut.Ranges[i].Start, fromText.Ranges[i].Start) << i;
    EXPECT_EQ(cut.Ranges[i].End, fromText.Ranges[i].End) << i;
  }
  // One CD frame is 44100 / 75 = 588 samples, so track 2 starts at sample 182280. Its INDEX 00 at
  // 00:03:00 does not move the start.
  EXPECT_EQ(cut.Ranges[1].Start, 310 * 588);
  EXPECT_EQ(cut.Ranges[2].Start, 599 * 588);
  EXPECT_EQ(cut.Ranges[2].End, total);

  // The audio now ends on the very sample where track 3 would start. That would leave the track
  // empty, so a start equal to the length already counts as past the end.
  const TCueCut shorter = sheet->Cut({{44100, 599 * 588}});
  EXPECT_EQ(shorter.Error, flac +
                               " (its CUESHEET block): INDEX 01 of TRACK 03 (00:07:74) lies "
                               "past the end of a.flac (00:07:74)");
}

TEST_F(FlacCueTest, TheCommentWinsOverTheBlock) {
  const QString flac = CdFlac();
  // The file now carries both forms of the sheet. The titles, performer and genre checked below
  // can only come from the comment, since the block stores none of them.
  MustRun({"metaflac", "--set-tag-from-file=CUESHEET=" + dir_.file("a.cue"), flac.toStdString()});
  const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(flac);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->IsValid()) << sheet->Error.toStdString();
  EXPECT_EQ(sheet->Files, QStringList{flac});
  EXPECT_EQ(sheet->Disc.Title, "Album");
  EXPECT_EQ(sheet->Disc.Performer, QStringLiteral("Beyoncé"));
  EXPECT_EQ(sheet->Disc.Genre, "Rock");
  ASSERT_EQ(sheet->Tracks.size(), 3u);
  EXPECT_EQ(sheet->Tracks[0].Title, "One");
  EXPECT_EQ(sheet->Tracks[1].Title, "Two");
  // Track 3 names no performer, so it takes the disc's.
  EXPECT_EQ(sheet->Tracks[2].Performer, QStringLiteral("Beyoncé"));
  // The unit also shows which form was read: 310 frames at 75 a second here, where the block would
  // give samples at 44100.
  EXPECT_EQ(sheet->Tracks[1].Start.Units, 310);
  EXPECT_EQ(sheet->Tracks[1].Start.PerSecond, 75u);
}

TEST_F(FlacCueTest, ACommentAloneAndABadOne) {
  MustRun({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir_.file("a.wav"), "synth", "2",
           "sine", "440"});
  MustRun({"flac", "-s", "-f", "-o", dir_.file("a.flac"), dir_.file("a.wav")});
  const QString flac = dir_.qfile("a.flac");
  // No result at all means that the file has no sheet. A sheet that is there but cannot be read
  // comes back with its Error set, as the second half of this test expects.
  EXPECT_FALSE(TCueSheet::FromFlac(flac)) << "no sheet at all";
  // The faulty time stands on the third line, which is the 3 in the expected message.
  WriteTextFile(dir_.file("bad.cue"), "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 0:0\n");
  MustRun({"metaflac", "--set-tag-from-file=CUESHEET=" + dir_.file("bad.cue"), flac.toStdString()});
  const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(flac);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->Error,
            flac + " (its cue sheet):3: INDEX 01 needs a time as mm:ss:ff (75 frames a second)");
}

TEST_F(FlacCueTest, ABlockInSamplesAt48kHz) {
  MustRun({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", dir_.file("b.wav"), "synth", "6",
           "sine", "440", "vol", "0.5"});
  // Away from CD format flac takes plain sample numbers as times. At 48 kHz a CD frame would be
  // 640 samples, and 100001 is no multiple of that, so any rounding to frames would show in the
  // cut.
  WriteTextFile(dir_.file("b.cue"),
                "FILE \"b.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 0\n"
                "  TRACK 02 AUDIO\n    INDEX 01 100001\n");
  MustRun({"flac", "-s", "-f", "--cuesheet=" + dir_.file("b.cue"), "-o", dir_.file("b.flac"),
           dir_.file("b.wav")});
  const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(dir_.qfile("b.flac"));
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->IsValid()) << sheet->Error.toStdString();
  const std::int64_t total = TotalSamples(dir_.qfile("b.flac"));
  const TCueCut cut = sheet->Cut({{48000, total}});
  ASSERT_EQ(cut.Ranges.size(), 2u) << cut.Error.toStdString();
  EXPECT_EQ(cut.Ranges[0].End, 100001);
  EXPECT_EQ(cut.Ranges[1].Start, 100001);
  // Six seconds at 48000 samples: the last track runs to the end of the audio.
  EXPECT_EQ(cut.Ranges[1].End, 288000);
}

TEST_F(FlacCueTest, AnId3v2TagInFront) {
  const QString flac = CdFlac();
  // A ten-byte tag header whose last byte gives the size, 10, and then ten bytes of padding. The
  // length is passed to the constructor because the string would otherwise end at the first zero
  // byte. The FLAC marker thus lies at offset 20.
  const Bytes tag = Bytes("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + Bytes(10, '\0');
  WriteTextFile(dir_.file("tagged.flac"), tag + ReadTextFile(flac.toStdString()));
  const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(dir_.qfile("tagged.flac"));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->Tracks.size(), 3u);
}

TEST_F(FlacCueTest, NoFlacFileGivesNoSheet) {
  WriteTextFile(dir_.file("empty.flac"), "");
  // The right marker with no metadata after it must count as no sheet, not as an error.
  WriteTextFile(dir_.file("text.flac"), "fLaC");
  WriteTextFile(dir_.file("wav.flac"), "RIFF\0\0\0\0WAVEfmt ");
  for (const char *name : {"empty.flac", "text.flac", "wav.flac", "missing.flac"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(TCueSheet::FromFlac(dir_.qfile(name)));
    EXPECT_FALSE(ReadFlacCueBlock(dir_.qfile(name)));
  }
}

// A CUESHEET block's bytes.
struct TBlockTrack {
  std::uint64_t Offset;
  int Number;
  bool Audio;
  // Pairs of offset and index number. The offset counts samples from the start of the track, not
  // of the file.
  std::vector<std::pair<std::uint64_t, int>> Indexes;
};

// Fills from the last byte back, taking the lowest eight bits each time, so the highest byte ends
// up first.
Bytes Be64(std::uint64_t n) {
  Bytes out(8, '\0');
  for (int i = 7; i >= 0; --i, n >>= 8)
    out[std::size_t(i)] = static_cast<char>(n & 0xFF);
  return out;
}

Bytes Block(const std::vector<TBlockTrack> &tracks) {
  // The fixed part is 128 + 8 + 1 + 258 + 1 = 396 bytes: catalogue number, lead-in length, a flag
  // byte whose top bit marks a CD, reserved bytes and the track count. Each track adds 36 bytes
  // and each index 12. The counts are single bytes, so a list may hold at most 255.
  Bytes block = Bytes(128, '\0') + Be64(88200) + Bytes(1, '\x80') + Bytes(258, '\0') +
                Bytes(1, static_cast<char>(tracks.size()));
  for (const TBlockTrack &track : tracks) {
    // The top bit of the flag byte marks a track that is not audio.
    block += Be64(track.Offset) + Bytes(1, static_cast<char>(track.Number)) + Bytes(12, '\0') +
             Bytes(1, track.Audio ? '\0' : '\x80') + Bytes(13, '\0') +
             Bytes(1, static_cast<char>(track.Indexes.size()));
    for (const auto &[offset, number] : track.Indexes)
      block += Be64(offset) + Bytes(1, static_cast<char>(number)) + Bytes(3, '\0');
  }
  return block;
}

std::optional<TCueDraft> Parse(const Bytes &block, std::uint32_t rate = 44100) {
  return ParseFlacCueBlock(reinterpret_cast<const std::uint8_t *>(block.data()), block.size(),
                           rate);
}

TEST(FlacCueBlock, TracksIndexesAndTheLeadOut) {
  const std::optional<TCueDraft> draft = Parse(Block({{0, 1, true, {{0, 1}}},
                                                      {1000, 2, true, {{0, 0}, {588, 1}}},
                                                      {5000, 3, false, {{0, 1}}},
                                                      {9000, 170, true, {}}}));
  ASSERT_TRUE(draft);
  // Four tracks go in and three come out: number 170 is the lead-out, which marks the end of a CD
  // and is no track to play.
  ASSERT_EQ(draft->Entries.size(), 3u);
  // Track offset plus index offset: 1000 + 588 = 1588.
  EXPECT_EQ(draft->Entries[1].Indexes[1].Time.Units, 1588);
  EXPECT_EQ(draft->Entries[1].Indexes[1].Time.PerSecond, 44100u);
  EXPECT_EQ(draft->Entries[1].Title, "Track 02");
  EXPECT_FALSE(draft->Entries[2].Audio());
  EXPECT_EQ(draft->Files.size(), 1u);
}

TEST(FlacCueBlock, CutShortOrOddGivesLess) {
  // This lead-out has number 255, the one used for sheets that are not from a CD.
  const Bytes whole =
      Block({{0, 1, true, {{0, 1}}}, {1000, 2, true, {{0, 1}}}, {9000, 255, true, {}}});
  // Three tracks and two indexes make 396 + 3 * 36 + 2 * 12 = 528 bytes, so lengths 0 to 527 are
  // tried. A cut between two tracks must fail as well, because the count byte promises more.
  for (std::size_t size = 0; size < whole.size(); ++size)
    EXPECT_FALSE(Parse(whole.substr(0, size))) << size;
  EXPECT_TRUE(Parse(whole));
  EXPECT_FALSE(Parse(whole, 0)) << "no rate";
  // All 64 bits set would turn into -1 if the offset were simply taken as a signed number.
  EXPECT_FALSE(Parse(Block({{~0ULL, 1, true, {{0, 1}}}}))) << "an offset past any stream";
  EXPECT_FALSE(Parse(Block({{0, 1, true, {{~0ULL, 1}}}}))) << "an index past any stream";
}

// A FLAC file's metadata alone: a STREAMINFO block of 44.1 kHz stereo, then block.
Bytes FlacWith(const Bytes &block) {
  // A metadata block header: one byte with the type, its top bit set on the last block, then the
  // length in three bytes, highest first. A length of 528 becomes 00 02 10.
  const auto header = [](int type, std::size_t size, bool last) {
    return Bytes{static_cast<char>(type | (last ? 0x80 : 0)), static_cast<char>(size >> 16),
                 static_cast<char>(size >> 8 & 0xFF), static_cast<char>(size & 0xFF)};
  };
  // 14 + 4 + 16 = 34 bytes, the fixed size of STREAMINFO. The middle four hold 441000, the number
  // of samples, which the first sheet below uses as its lead-out.
  const Bytes info = Bytes("\x10\x00\x10\x00\x00\x00\x10\x00\x00\x10\x0A\xC4\x42\xF0", 14) +
                     Bytes("\x00\x06\xBA\xA8", 4) + Bytes(16, '\0');
  // Type 4 is the comment block. Its eight zero bytes are an empty vendor string and a count of no
  // comments, so there is no CUESHEET comment to win over the block of type 5.
  return "fLaC" + header(0, info.size(), false) + info + header(4, 8, false) + Bytes(8, '\0') +
         header(5, block.size(), true) + block;
}

TEST_F(FlacCueTest, ABlockOutOfOrderIsRefusedWithItsTrack) {
  WriteTextFile(dir_.file("hand.flac"),
                FlacWith(Block(
                    {{0, 1, true, {{0, 1}}}, {1000, 2, true, {{0, 1}}}, {441000, 170, true, {}}})));
  const std::optional<TCueSheet> good = TCueSheet::FromFlac(dir_.qfile("hand.flac"));
  ASSERT_TRUE(good);
  ASSERT_TRUE(good->IsValid()) << good->Error.toStdString();
  EXPECT_EQ(good->Cut({{44100, 441000}}).Ranges.size(), 2u);

  WriteTextFile(dir_.file("falling.flac"),
                FlacWith(Block({{5000, 1, true, {{0, 1}}}, {1000, 2, true, {{0, 1}}}})));
  const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(dir_.qfile("falling.flac"));
  ASSERT_TRUE(sheet);
  // Samples are shown as whole frames, rounded down: 1000 / 588 gives frame 1 and 5000 / 588 gives
  // frame 8. Neither this block nor the next has a lead-out, and both still yield a sheet that
  // carries an error.
  EXPECT_EQ(sheet->Error, dir_.qfile("falling.flac") +
                              " (its CUESHEET block): INDEX 01 of TRACK 02 (00:00:01) comes before "
                              "INDEX 01 of TRACK 01 (00:00:08)");
  WriteTextFile(dir_.file("data.flac"), FlacWith(Block({{0, 1, false, {{0, 1}}}})));
  const std::optional<TCueSheet> data = TCueSheet::FromFlac(dir_.qfile("data.flac"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->Error, dir_.qfile("data.flac") +
                             " (its CUESHEET block): the sheet holds no "
                             "AUDIO track");
}

} // namespace
