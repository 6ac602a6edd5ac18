// The MP3 source: the frame counter of lame, the choice between the ID3v2 and the ID3v1
// tag and their two parameter orders. Its decoding is checked in DecoderKinds_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FakeTool.h"
#include "ScopedEnv.h"
#include "SourceTesting.h"
#include "TempDir.h"
#include "WavFile.h"
#include "platform/LockedFile.h"
#include "sources/Mp3.h"

namespace {

TEST(Mp3, FrameCounterRows) {
  ExpectProgress<TMp3>({
      {"a quarter", {"Frame#  2500/10000   256 kbps  L  R"}, {25}, 25},
      {"thirds rounded half up", {"Frame# 1/3 128 kbps", "Frame# 2/3 128 kbps"}, {33, 67}, 67},
      {"one eighth is 12.5, rounded up", {"Frame#   1/8"}, {13}, 13},
      {"lame's own layout",
       {"input:  a.mp3  (44.1 kHz, 2 channels, MPEG-1 Layer III)",
        "Frame#  12501/25002   128 kbps  MS"},
       {50},
       50},
      {"first frame is 0", {"Frame#      3/25002    64 kbps  L  M  S  R"}, {}, 0},
      {"the end", {"Frame#  25002/25002   128 kbps  MS"}, {100}, 100},
      {"a comma separates items", {"Frame# 1,2"}, {50}, 50},
      {"fractions are read", {"Frame# 1.5/3"}, {50}, 50},
      {"total 0 is no figure", {"Frame# 5/0"}, {}, -1},
      {"a single item is no figure", {"Frame#  5"}, {}, -1},
      {"words are no figure", {"Frame# a/b"}, {}, -1},
      {"an infinite count over an infinite total is no figure", {"Frame# 1e308/inf"}, {}, -1},
      {"no counter row", {"Error reading headers in mp3 input file x.mp3."}, {}, -1},
  });
}

// lame ends well even when its writes fail (a full disk), and past 2 GiB its header cannot say
// how long the audio is: what lame decoded by its own count must be in the file.
struct LameCount {
  const char *Name;
  std::string Input;   // lame's row naming its input
  int Rate;            // of the WAV file
  int Frames;          // lame's count of them
  std::int64_t Held;   // samples the WAV file holds
  std::int64_t Header; // samples its header declares (-1: those it holds)
  bool Refused;
};

class Mp3Decoded : public ::testing::TestWithParam<LameCount> {};

TEST_P(Mp3Decoded, HoldsWhatLameCountedItDecoded) {
  const LameCount &c = GetParam();
  TempDir dir;
  const std::string audio(std::size_t(c.Held) * 4, '\0');
  WriteTextFile(dir.file("made.wav"),
                RiffWave(RiffChunk("fmt ", PcmFormat(std::uint32_t(c.Rate), 2, 16)) +
                         RiffChunk("data", audio, c.Header < 0 ? -1 : c.Header * 4)));
  WriteTextFile(dir.file("a.mp3"), std::string(100, 'm'));
  MakeFakeTool(dir.path(), "lame.exe",
               "print " + c.Input + "\nprint Frame#" + std::to_string(c.Frames) + "/" +
                   std::to_string(c.Frames) + "  128 kbps  MS\ncopy-arg 3 " + dir.file("made.wav") +
                   "\n");
  const ToolEnv tools{dir.path()};
  TMp3 source{tools};
  source.SetSourceFile(dir.qfile("a.mp3"));
  source.Decode();
  EXPECT_EQ(source.HasError, c.Refused) << source.Errors.join(u'\n').toStdString();
  if (c.Refused) {
    ASSERT_FALSE(source.Errors.isEmpty());
    EXPECT_TRUE(source.Errors.join(u'\n').contains(QStringLiteral("Frame#%1/").arg(c.Frames)));
    EXPECT_TRUE(source.Errors.last().startsWith(
        QStringLiteral("lame.exe wrote %1 of the %2 samples").arg(c.Held).arg(c.Frames * 1152)))
        << source.Errors.last().toStdString();
    EXPECT_FALSE(QFile::exists(source.TempWavName)) << "left out of the encoding";
  }
  source.DeleteTempWav();
}

INSTANTIATE_TEST_SUITE_P(
    Counts, Mp3Decoded,
    ::testing::Values(
        // lame leaves out its decoder's delay and the frame it holds back.
        LameCount{"all there", "input:  a.mp3  (48 kHz, 2 channels, MPEG-1 Layer III)", 48000, 100,
                  100 * 1152 - 1681, -1, false},
        // With a LAME tag it also trims the encoder's delay and padding.
        LameCount{"all there and trimmed",
                  "input:  a.mp3  (44.1 kHz, 2 channels, MPEG-1 Layer III)", 44100, 100,
                  100 * 1152 - 1152 - 576 - 1100, -1, false},
        // The header counts what lame decoded, the file holds what it could write.
        LameCount{"cut short by a full disk",
                  "input:  a.mp3  (48 kHz, 2 channels, MPEG-1 Layer III)", 48000, 100, 60000,
                  100 * 1152 - 1681, true},
        LameCount{"its header as short as the file",
                  "input:  a.mp3  (48 kHz, 2 channels, MPEG-1 Layer III)", 48000, 100, 60000, -1,
                  true},
        // MPEG-2 frames hold 576 samples.
        LameCount{"mpeg-2 all there", "input:  a.mp3  (22.05 kHz, 2 channels, MPEG-2 Layer III)",
                  22050, 100, 100 * 576 - 1105, -1, false},
        LameCount{"mpeg-2.5 all there", "input:  a.mp3  (8 kHz, 2 channels, MPEG-2.5 Layer III)",
                  8000, 100, 100 * 576 - 1105, -1, false},
        LameCount{"layer i all there", "input:  a.mp3  (48 kHz, 2 channels, MPEG-1 Layer I)", 48000,
                  100, 100 * 384 - 913, -1, false},
        LameCount{"layer ii cut short", "input:  a.mp3  (48 kHz, 2 channels, MPEG-1 Layer II)",
                  48000, 100, 50000, -1, true},
        // A long name wraps lame's row on the screen, here after "MPEG-1 ", its blank lost.
        LameCount{
            "its input row wrapped",
            "input:  " + std::string(223, 'n') + ".mp3  (48 kHz, 2 channels, MPEG-1 Layer III)",
            48000, 100, 60000, -1, true},
        // Without lame's own rows there is nothing to measure against.
        LameCount{"no input row", "decoding a.mp3", 48000, 100, 60000, -1, false}),
    [](const auto &info) {
      std::string name = info.param.Name;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '-', '_');
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

// Real MP3 files of lame's, 2.5 seconds (97 frames), whole or cut short, decoded by the real
// lame: a file that ends short of what its Xing header counts, or inside a frame, is refused
// as cut short, or converts with a note when the user allows it.
struct CutCase {
  const char *Name;
  std::vector<std::string> LameOptions; // besides -b 128
  const char *Cut;                      // "", "frames" (at a frame's end), "bytes" (inside one)
  bool AllowShort;
  const char *Reason; // in the error row, or with AllowShort the note; empty: none
};

class Mp3CutShort : public ::testing::TestWithParam<CutCase> {};

// The whole frames of a 128 kbit/s, 44.1 kHz stream from its first frame at `at`, `count`
// of them.
std::size_t FrameBytes(const std::string &mp3, std::size_t at, int count) {
  for (int i = 0; i < count; ++i)
    at += 417 + (static_cast<unsigned char>(mp3[at + 2]) >> 1 & 1);
  return at;
}

TEST_P(Mp3CutShort, IsRefusedOrConvertsWithANote) {
  const CutCase &c = GetParam();
  TempDir dir;
  MakeTone(dir.file("t.wav"), 2.5);
  std::vector<std::string> lame = {"lame", "--quiet", "-b", "128"};
  lame.insert(lame.end(), c.LameOptions.begin(), c.LameOptions.end());
  lame.insert(lame.end(), {dir.file("t.wav"), dir.file("whole.mp3")});
  MustRun(lame);
  const std::string whole = ReadTextFile(dir.file("whole.mp3"));
  std::string file = whole;
  if (std::string(c.Cut) == "frames") // the Xing frame and 48 of its 97
    file = whole.substr(0, FrameBytes(whole, 0, 49));
  else if (std::string(c.Cut) == "bytes")
    file = whole.substr(0, whole.size() / 2 + 100); // half would fall at a frame's end
  WriteTextFile(dir.file("a.mp3"), file);
  const ToolEnv tools{VORLIX_BIN_DIR};
  TMp3 source{tools};
  source.AllowShort = c.AllowShort;
  source.SetSourceFile(dir.qfile("a.mp3"));
  source.Decode();
  const QString reason = QString::fromUtf8(c.Reason);
  EXPECT_EQ(source.HasError, !reason.isEmpty() && !c.AllowShort)
      << source.Errors.join(u'\n').toStdString();
  if (reason.isEmpty()) {
    EXPECT_TRUE(source.Notes.isEmpty()) << source.Notes.join(u'\n').toStdString();
  } else if (c.AllowShort) {
    ASSERT_EQ(source.Notes.size(), 1);
    EXPECT_TRUE(source.Notes[0].startsWith(QStringLiteral("a.mp3 is cut short: ") + reason))
        << source.Notes[0].toStdString();
    EXPECT_TRUE(QFile::exists(source.TempWavName));
  } else {
    ASSERT_FALSE(source.Errors.isEmpty());
    EXPECT_TRUE(source.Errors.last().startsWith(QStringLiteral("a.mp3 is cut short: ") + reason))
        << source.Errors.last().toStdString();
    EXPECT_FALSE(QFile::exists(source.TempWavName)) << "left out of the encoding";
  }
  source.DeleteTempWav();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3CutShort,
    ::testing::Values(
        CutCase{"whole", {}, "", false, ""},
        CutCase{"whole with an id3v1 tag", {"--tt", "T", "--id3v1-only"}, "", false, ""},
        CutCase{"whole with both id3 tags", {"--tt", "T", "--add-id3v2"}, "", false, ""},
        CutCase{"whole without a xing header", {"-t"}, "", false, ""},
        CutCase{"half the frames its xing header counts",
                {},
                "frames",
                false,
                "its header counts 97 frames (2.53 s), 1.22 s of them were decoded."},
        CutCase{"cut inside a frame", {}, "bytes", false, "it ends inside an MP3 frame."},
        CutCase{"cut inside a frame without a xing header",
                {"-t"},
                "bytes",
                false,
                "it ends inside an MP3 frame."},
        CutCase{"allowed short", {}, "frames", true, "its header counts 97 frames"}),
    NamedRow());

// The file cut to half while lame decodes it: whatever lame read of it before, the source is
// what the file holds when its decoding ends, and that is cut short.
TEST(Mp3CutShortWhileDecoding, IsRefused) {
  TempDir dir;
  MakeTone(dir.file("t.wav"), 20);
  MustRun({"lame", "--quiet", "-b", "128", dir.file("t.wav"), dir.file("a.mp3")});
  const ToolEnv tools{VORLIX_BIN_DIR};
  TMp3 source{tools};
  source.SetSourceFile(dir.qfile("a.mp3"));
  ASSERT_TRUE(source.StartDecode());
  std::filesystem::resize_file(dir.file("a.mp3"),
                               std::filesystem::file_size(dir.file("a.mp3")) / 2);
  source.Cons.Complete();
  source.FinishDecode();
  EXPECT_TRUE(source.HasError);
  ASSERT_FALSE(source.Errors.isEmpty());
  EXPECT_TRUE(source.Errors.last().startsWith(QStringLiteral("a.mp3 is cut short: ")))
      << source.Errors.last().toStdString();
  source.DeleteTempWav();
}

// An ID3v2.3 tag of text frames, each given as its ID and Latin-1 text.
std::string Id3v23(const std::vector<std::pair<std::string, std::string>> &frames) {
  std::string body;
  for (const auto &[id, text] : frames) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
    body += id + std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} +
            std::string(2, '\0') + '\0' + text;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(body.size());
  return std::string("ID3\3\0\0", 6) +
         std::string{char(n >> 21 & 0x7f), char(n >> 14 & 0x7f), char(n >> 7 & 0x7f),
                     char(n & 0x7f)} +
         body;
}

// The seven as ID3v2 gives them, the comment last; ID3v1 gives them as Seven does.
std::vector<TTag> V2Order(const QString &title, const QString &artist, const QString &track,
                          const QString &album, const QString &genre, const QString &year,
                          const QString &comment) {
  return {{"Title", title}, {"Artist", artist}, {"Track", track},    {"Album", album},
          {"Genre", genre}, {"Year", year},     {"Comment", comment}};
}

std::vector<TTag> operator+(std::vector<TTag> first, const std::vector<TTag> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class Mp3Tags : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    suiteDir = new TempDir;
    MakeTone(suiteDir->file("t.wav"), 0.3);
  }
  static void TearDownTestSuite() {
    delete suiteDir;
    suiteDir = nullptr;
  }
  // lame's MP3 of the short tone, with lame's tag options.
  std::string Encode(const std::string &name, std::vector<std::string> tagOptions) {
    std::vector<std::string> argv = {"lame", "--quiet", "-b", "128"};
    argv.insert(argv.end(), tagOptions.begin(), tagOptions.end());
    argv.push_back(suiteDir->file("t.wav"));
    argv.push_back(dir_.file(name));
    MustRun(argv);
    return dir_.file(name);
  }
  TMp3 &Read(const std::string &path, bool nameAsTitle = false) {
    mp3_.SetSourceFile(QString::fromStdString(path));
    mp3_.UseFileNameAsTitle = nameAsTitle;
    mp3_.ReadTags();
    return mp3_;
  }
  static inline TempDir *suiteDir = nullptr;
  TempDir dir_;
  const TEnvironment env_{};
  TMp3 mp3_{env_};
};

TEST_F(Mp3Tags, FullId3v2TagInItsOrder) {
  const std::string file =
      Encode("full.mp3", {"--tt", "Tïtle ünd Ω", "--ta", "Ärtist", "--tl", "Album", "--ty", "2001",
                          "--tc", "A \"quoted\" comment", "--tn", "3/12", "--tg", "Rock"});
  Read(file);
  EXPECT_TRUE(mp3_.TagsFound);
  EXPECT_EQ(mp3_.Tags.Entries, V2Order("Tïtle ünd Ω", "Ärtist", "3/12", "Album", "Rock", "2001",
                                       "A \"quoted\" comment"));
  // By TagKeys slot, as every kind keeps them.
  EXPECT_EQ(mp3_.TagValues, (std::array<QString, 8>{"Tïtle ünd Ω", "Ärtist", "3/12", "Album",
                                                    "A \"quoted\" comment", "Rock", "2001", ""}));
  EXPECT_EQ(mp3_.Comment, QStringLiteral("A \"quoted\" comment"));
}

TEST_F(Mp3Tags, TheTagsBeyondTheSevenAndTheCover) {
  const std::string tmp = dir_.file("tmp");
  std::filesystem::create_directory(tmp);
  ScopedEnv tmpdir("TMPDIR", tmp);
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1",
           dir_.file("front.jpg")});
  Read(Encode("more.mp3", {"--tt", "T", "--tv", "TPE2=Various", "--tv", "TCOM=Composer", "--tv",
                           "TPOS=1/2", "--ti", dir_.file("front.jpg")}));
  ASSERT_FALSE(mp3_.Tags.Cover.isEmpty());
  EXPECT_EQ(
      BeyondSeven(mp3_.Tags),
      (std::vector<TTag>{{"Disc", "1/2"}, {"AlbumArtist", "Various"}, {"Composer", "Composer"}}));
  EXPECT_EQ(ReadTextFile(mp3_.Tags.Cover.toStdString()), ReadTextFile(dir_.file("front.jpg")));
  // Another run clearing what dead runs left passes over the cover while this source lives.
  EXPECT_EQ(RemoveAbandonedFiles(QString::fromStdString(tmp), QStringLiteral("~ÑQ"),
                                 std::chrono::seconds(0)),
            0);
  EXPECT_TRUE(QFile::exists(mp3_.Tags.Cover));
  mp3_.DeleteTempWav();
  EXPECT_FALSE(QFile::exists(mp3_.Tags.Cover));
}

// Disc, album artist and composer follow the seven entries, whichever tag gave those; a file
// holding only them still falls back to its ID3v1 tag and takes its title from its name.
TEST_F(Mp3Tags, TheTagsBeyondTheSevenFollowThem) {
  const std::string v1 = Encode("v1.mp3", {"--id3v1-only", "--tt", "V1 Title"});
  const std::string composerOnly = dir_.file("Composer Only.mp3");
  WriteTextFile(composerOnly, Id3v23({{"TCOM", "C"}}) + ReadTextFile(v1));
  const std::string bare = dir_.file("Bare.mp3");
  WriteTextFile(bare, Id3v23({{"TCOM", "C"}}) + ReadTextFile(Encode("plain.mp3", {})));
  const std::vector<TTag> extra = {
      {"Disc", "1/2"}, {"AlbumArtist", "Various"}, {"Composer", "Composer"}};
  struct Case {
    const char *Name;
    std::string File;
    bool NameAsTitle;
    std::vector<TTag> Tags;
  };
  const std::vector<Case> cases = {
      {"with the seven of ID3v2",
       Encode("more.mp3",
              {"--tt", "T", "--tv", "TPE2=Various", "--tv", "TCOM=Composer", "--tv", "TPOS=1/2"}),
       false, V2Order("T", "", "", "", "", "", "") + extra},
      {"with the seven of ID3v1", composerOnly, false,
       Seven("V1 Title", "", "", "", "", "", "") + std::vector<TTag>{{"Composer", "C"}}},
      {"after the title from the name", bare, true, {{"Title", "Bare"}, {"Composer", "C"}}},
      {"alone", bare, false, {{"Composer", "C"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TMp3 source{env_};
    source.SetSourceFile(QString::fromStdString(c.File));
    source.UseFileNameAsTitle = c.NameAsTitle;
    source.ReadTags();
    EXPECT_EQ(source.Tags.Entries, c.Tags);
  }
}

TEST_F(Mp3Tags, GenreOnlyId3v2BeatsAFullId3v1) {
  const std::string v1 =
      Encode("v1.mp3", {"--id3v1-only", "--tt", "V1 Title", "--ta", "V1 Artist", "--tg", "Jazz"});
  const std::string file = dir_.file("Genre Only.mp3");
  WriteTextFile(file, Id3v23({{"TCON", "(17)"}}) + ReadTextFile(v1));
  Read(file);
  EXPECT_TRUE(mp3_.TagsFound);
  EXPECT_EQ(mp3_.Tags.Entries, V2Order("", "", "", "", "Rock", "", ""));

  const TEnvironment env;
  TMp3 titled{env};
  titled.SetSourceFile(QString::fromStdString(file));
  titled.UseFileNameAsTitle = true;
  titled.ReadTags();
  EXPECT_EQ(titled.Tags.Entries, V2Order("Genre Only", "", "", "", "Rock", "", ""));
}

TEST_F(Mp3Tags, EmptyId3v2FallsBackToId3v1InItsOrder) {
  const std::string v1 =
      Encode("v1.mp3", {"--id3v1-only", "--tt", "Caf\xC3\xA9 Song", "--ta", "Band", "--tl",
                        "Record", "--ty", "1987", "--tc", "Remark", "--tn", "12", "--tg", "Jazz"});
  const std::string file = dir_.file("empty-v2.mp3");
  WriteTextFile(file, Id3v23({{"TIT2", ""}, {"TPE1", ""}, {"TCON", ""}}) + ReadTextFile(v1));
  Read(file);
  EXPECT_TRUE(mp3_.TagsFound);
  // lame stores the ID3v1 text in Latin-1; it comes back as the same characters.
  EXPECT_EQ(mp3_.Tags.Entries,
            Seven("Café Song", "Band", "12", "Record", "Remark", "Jazz", "1987"));
  EXPECT_EQ(mp3_.TagValues[4], QStringLiteral("Remark"));
}

TEST_F(Mp3Tags, Id3v1TrackZeroIsNoTrack) {
  Read(Encode("t0.mp3", {"--id3v1-only", "--tt", "No Track"}));
  ASSERT_EQ(mp3_.Tags.Entries.size(), 7u);
  EXPECT_EQ(mp3_.Track, QString());
  EXPECT_EQ(mp3_.Tags.Entries[2], (TTag{"Track", ""}));
}

TEST_F(Mp3Tags, NoTagsWithTitleOption) {
  Read(Encode("Just A Name.mp3", {}), true);
  EXPECT_FALSE(mp3_.TagsFound);
  EXPECT_EQ(mp3_.Tags.Entries, (std::vector<TTag>{{"Title", "Just A Name"}}));
  EXPECT_EQ(mp3_.TagValues[0], QStringLiteral("Just A Name"));
}

TEST_F(Mp3Tags, NoTagsWithoutTitleOption) {
  Read(Encode("plain.mp3", {}));
  EXPECT_FALSE(mp3_.TagsFound);
  EXPECT_TRUE(mp3_.Tags.Entries.empty());
  EXPECT_TRUE(mp3_.Title.isEmpty());
}

TEST_F(Mp3Tags, AnApeTagAtTheEndIsNoId3v1Tag) {
  const std::string file = Encode("ape-tagged.mp3", {});
  AppendMutagenApeTag(file);
  Read(file, true);
  EXPECT_FALSE(mp3_.TagsFound) << mp3_.Title.toStdString();
  EXPECT_EQ(mp3_.Tags.Entries, (std::vector<TTag>{{"Title", "ape-tagged"}}));
}

TEST_F(Mp3Tags, TextFileNamedMp3HasNoTags) {
  WriteTextFile(dir_.file("text.mp3"), std::string(200, 't'));
  Read(dir_.file("text.mp3"), true);
  EXPECT_EQ(mp3_.Tags.Entries, (std::vector<TTag>{{"Title", "text"}}));
}

} // namespace
