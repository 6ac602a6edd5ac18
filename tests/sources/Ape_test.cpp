// The APE source: the decoder's progress row and its tags read from real Monkey's Audio
// files made by jmac. Its decoding is checked in DecoderKinds_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeTool.h"
#include "SourceTesting.h"
#include "TempDir.h"
#include "sources/Ape.h"

namespace {

// One source takes four reads in a row, as from a running decoder, and the log gathers the figures
// its progress events carry. The part before the decimal point counts: 55.3% is reported as 55.
TEST(Ape, ProgressRowsOverSeveralReads) {
  const TEnvironment env;
  TApe ape{env};
  ProgressLog log;
  log.Attach(ape);
  Feed(ape, {"Input: a.ape", "Progress: 7.0% (0.1 of 1.0 seconds)"});
  EXPECT_EQ(log.Values, std::vector<int>{7});
  Feed(ape, {"Input: a.ape", "Progress: 55.3% (0.5 of 1.0 seconds)"});
  EXPECT_EQ(log.Values, (std::vector<int>{7, 55}));
  // Each read starts from 0, so the same row raises the event again.
  Feed(ape, {"Input: a.ape", "Progress: 55.3% (0.5 of 1.0 seconds)"});
  EXPECT_EQ(log.Values, (std::vector<int>{7, 55, 55}));
  // A row at 0 is not above the 0 a read starts from, so no event is raised and the log stays at
  // three figures. Percent is still set, falling from 55 to 0.
  Feed(ape, {"Progress: 0.0%"});
  EXPECT_EQ(log.Values.size(), 3u);
  EXPECT_EQ(ape.Percent, 0);
}

// Pins how a row becomes a number: the text up to the first decimal point is taken, and a row
// without a point loses its last character instead. So "100%" gives 100, while a bare "4" is cut
// to nothing and leaves Percent alone.
TEST(Ape, ProgressRowShapes) {
  struct Case {
    const char *Name;
    QStringList Rows;
    int Percent;
  };
  // In "42.5% (1.5 of 3.0 seconds)" the text up to the first point is 42; a cut at a later point
  // would leave no plain number. The closing case goes from 30 down to 20, so Percent follows the
  // last row even when it falls.
  const std::vector<Case> cases = {
      {"no decimal point drops the last character", {"Progress: 100%"}, 100},
      {"the first point counts", {"Progress: 42.5% (1.5 of 3.0 seconds)"}, 42},
      {"blanks in front of the number", {"Progress:  9.9%"}, 9},
      {"a row caught half written keeps Percent", {"Progress: "}, -1},
      {"a lone digit is cut away", {"Progress: 4"}, -1},
      {"no number", {"Progress: abc.d%"}, -1},
      {"case matters", {"progress: 42.5%"}, -1},
      {"later rows win", {"Progress: 30.0%", "Progress: 20.0%"}, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const TEnvironment env;
    TApe ape{env};
    // Preset to a figure that no row here yields, so that an untouched Percent can be told from
    // one set to 0.
    ape.Percent = -1;
    Feed(ape, c.Rows);
    EXPECT_EQ(ape.Percent, c.Percent);
  }
}

// Renders an ID3v1.1 tag of 3 + 30 + 30 + 30 + 4 + 28 + 1 + 1 + 1 = 128 bytes. The zero byte
// behind the 28 bytes of comment marks the next byte, 9, as the track number. The tests below rely
// on the 128 when they locate the APE footer.
std::string Id3v1(const std::string &title, const std::string &album, int genre) {
  // Resizing both fills short text with zeros and cuts long text, so the fields that follow keep
  // their offsets.
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, '\0');
    return text;
  };
  return "TAG" + field(title, 30) + field("V1 Artist", 30) + field(album, 30) + field("1990", 4) +
         field("V1 comment", 28) + '\0' + char(9) + char(genre);
}

// File streams, unlike the byte streams of the reader's own tests, can be positioned past
// the end of the file: damaged tags read from disk must still give at most less.
TEST(ApeTagsOnDisk, DamagedTagsGiveAtMostLess) {
  TempDir dir;
  // The layout is 300 filler bytes, the APE tag with its footer last, then the 128 bytes of ID3v1.
  // The two titles differ, so the title read tells which tag it came from.
  const std::string good = std::string(300, 'a') + ApeTag({{"Title", "One"}, {"Artist", "Two"}}) +
                           Id3v1("V1", "Album", 3);
  // The footer is the 32 bytes right in front of the 128-byte ID3v1 tag.
  const std::string footer = good.substr(good.size() - 128 - 32, 32);
  std::string negativeSize = good;
  // The tag size stands 12 bytes into the footer, behind the 8-byte preamble and the 4-byte
  // version. Counting back -500 bytes from the footer's end, which is 128 before the end of the
  // file, lands 372 bytes past that end. The APE items are then out of reach and the ID3v1 title
  // has to serve.
  negativeSize.replace(good.size() - 128 - 32 + 12, 4, Le32(static_cast<std::uint32_t>(-500)));

  struct Case {
    const char *Name;
    std::string Bytes;
    QString Title;
  };
  const std::vector<Case> cases = {
      {"intact", good, "One"},
      {"tag size pointing past the end", negativeSize, "V1"},
      {"footer alone", footer, ""},
  };
  const TEnvironment env;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTextFile(dir.file("x.ape"), c.Bytes);
    TApe ape{env};
    ape.SetSourceFile(dir.qfile("x.ape"));
    ape.ReadTags();
    EXPECT_EQ(ape.Title, c.Title);
    // The seven entries are there even when nothing could be read; damage empties values but does
    // not shorten the list.
    EXPECT_EQ(ape.Tags.Entries.size(), 7u);
  }

  // The fixed seed gives the same damage on each run, so the round number in a failure message is
  // enough to find the bytes again.
  std::mt19937 random(77);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    if (round % 3 == 0)
      bytes.resize(random() % bytes.size());
    // Flips aim at the tags behind the 300 bytes standing in for the audio.
    for (int flips = static_cast<int>(random() % 6); flips > 0 && !bytes.empty(); --flips) {
      // The length test also keeps the modulus from being zero: a file cut to 300 bytes or fewer
      // has no tag part left, and the flip then goes anywhere in it.
      const std::size_t at =
          bytes.size() > 300 ? 300 + random() % (bytes.size() - 300) : random() % bytes.size();
      bytes[at] = static_cast<char>(random());
    }
    WriteTextFile(dir.file("x.ape"), bytes);
    TApe ape{env};
    ape.SetSourceFile(dir.qfile("x.ape"));
    ape.ReadTags();
    ASSERT_EQ(ape.Tags.Entries.size(), 7u) << "round " << round;
    for (const QString &value : ape.TagValues)
      ASSERT_LE(value.size(), 512) << "round " << round;
  }
}

// Real Monkey's Audio files: jmac compresses one short tone for the whole suite.
class ApeFiles : public ::testing::Test {
protected:
  // Runs once before the first test of the suite. A failure of jmac is stored and not asserted
  // here, so that SetUp can skip each test with the reason.
  static void SetUpTestSuite() {
    suiteDir = new TempDir;
    MakeTone(suiteDir->file("tone.wav"), 0.5);
    const ProgramResult jmac =
        RunProgram({"jmac", "c2", suiteDir->file("tone.wav"), suiteDir->file("tone.ape")});
    if (jmac.ExitCode != 0)
      suiteError = jmac.Output;
  }
  static void TearDownTestSuite() {
    delete suiteDir;
    suiteDir = nullptr;
  }
  // The check for the file itself also covers a jmac that failed without printing anything, which
  // leaves suiteError empty.
  void SetUp() override {
    if (!suiteError.empty() || !QFile::exists(QString::fromStdString(suiteDir->file("tone.ape"))))
      GTEST_SKIP() << "jmac made no APE file: " << suiteError;
  }
  // Writes a copy of the shared tone with the tags appended, so a test can change or remove its
  // file without touching the others'. The caller passes the tags in file order, an APE tag before
  // an ID3v1 tag.
  std::string Make(const std::string &name, const std::string &tags) {
    WriteTextFile(dir_.file(name), ReadTextFile(suiteDir->file("tone.ape")) + tags);
    return dir_.file(name);
  }
  static inline TempDir *suiteDir = nullptr;
  static inline std::string suiteError;
  TempDir dir_;
  TEnvironment env_;
};

// The tags are merged slot by slot: the APE items win for title, artist, track and year, and ID3v1
// fills in album, comment and genre, where 17 is Rock. The track is therefore 3/12 and not the 9
// from ID3v1.
TEST_F(ApeFiles, ApeItemsOverId3v1) {
  const std::string file =
      Make("tagged.ape", ApeTag({{"Title", "Ünïcödé Tïtle"},
                                 {"Artist", "Björk"},
                                 {"Track", "3/12"},
                                 {"Year", "2004"},
                                 {"Cover Art (Front)", std::string("x.jpg\0\xFF\xD8", 7)}}) +
                             Id3v1("V1 Title", "V1 Album", 17));
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(file));
  ASSERT_TRUE(ape.CheckSource());
  ape.ReadTags();
  EXPECT_TRUE(ape.TagsFound);
  EXPECT_EQ(ape.Tags.Entries,
            Seven("Ünïcödé Tïtle", "Björk", "3/12", "V1 Album", "V1 comment", "Rock", "2004"));
  EXPECT_EQ(ape.Title, QStringLiteral("Ünïcödé Tïtle"));
  EXPECT_EQ(ape.TagValues[6], QStringLiteral("2004"));
  // 4 stands for an APE tag together with an ID3v1.1 tag; the APE tag alone gives 3, as the next
  // test shows.
  EXPECT_EQ(ape.TagReader.TagKind, 4);
}

TEST_F(ApeFiles, AnApeTagAtTheEndIsNoId3v1Tag) {
  const std::string file = Make("short-tag.ape", "");
  AppendMutagenApeTag(file);
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(file));
  ape.ReadTags();
  EXPECT_TRUE(ape.TagsFound);
  EXPECT_EQ(ape.Tags.Entries, Seven("Hello", "World", "", "A Fine Record!", "", "", ""));
  EXPECT_EQ(ape.TagReader.TagKind, 3) << "an APE tag alone";
  EXPECT_EQ(ape.TagReader.Id3v1Size, 0);
}

TEST_F(ApeFiles, TheTagsBeyondTheSevenAndTheFrontCover) {
  // The length has to be given because the text holds a zero byte: 5 for the name, 1 zero, 4
  // picture bytes and 6 for " front" make 16.
  const std::string front("f.jpg\0\xFF\xD8\xFF\xE0 front", 16);
  const std::string file = Make(
      "more.ape", ApeTag({{"Artist", std::string("Artist A\0Artist B", 17)},
                          {"Cover Art (Back)", std::string("b.png\0\x89PNG\r\n\x1A\n back", 19)},
                          {"Album Artist", "Various"},
                          {"Composer", "C"},
                          {"Disc", "1"},
                          {"DiscTotal", "2"},
                          {"TrackTotal", "12"},
                          {"Cover Art (Front)", front}}));
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(file));
  ape.ReadTags();
  EXPECT_EQ(ape.Artist, QStringLiteral("Artist A; Artist B"));
  ASSERT_FALSE(ape.Tags.Cover.isEmpty());
  // The order differs from the file's: TrackTotal comes first although it was written after Disc
  // and DiscTotal. The key "Album Artist" comes out as AlbumArtist.
  EXPECT_EQ(BeyondSeven(ape.Tags), (std::vector<TTag>{{"TrackTotal", "12"},
                                                      {"Disc", "1"},
                                                      {"DiscTotal", "2"},
                                                      {"AlbumArtist", "Various"},
                                                      {"Composer", "C"}}));
  // Six bytes are dropped, the name "f.jpg" and its zero byte. The front cover is chosen although
  // the back cover stands before it in the tag.
  EXPECT_EQ(ReadTextFile(ape.Tags.Cover.toStdString()), front.substr(6));
  // Removes the extracted cover file as well. Tags.Cover keeps the path, which is how the next
  // line can look for the file.
  ape.DeleteTempWav();
  EXPECT_FALSE(QFile::exists(ape.Tags.Cover));
}

// 50 MB in a cover item: left in the source, and the user is told.
TEST_F(ApeFiles, AHugeCoverIsNotCarried) {
  // The zero byte is added as a string of its own because a plain literal would end at it.
  const std::string huge =
      "f.jpg" + std::string(1, '\0') + "\xFF\xD8\xFF" + std::string(50 * 1024 * 1024, 'p');
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(
      Make("huge.ape", ApeTag({{"Title", "T"}, {"Cover Art (Front)", huge}}))));
  ape.ReadTags();
  EXPECT_EQ(ape.Title, QStringLiteral("T"));
  EXPECT_TRUE(ape.Tags.Cover.isEmpty());
  EXPECT_EQ(ape.Tags.Entries.size(), 7u);
  // An assertion that stops the test, since the lines below index the first note.
  ASSERT_EQ(ape.Notes.size(), 1);
  EXPECT_TRUE(ape.Notes[0].contains(QStringLiteral("huge.ape"))) << ape.Notes[0].toStdString();
  EXPECT_TRUE(ape.Notes[0].contains(QStringLiteral("larger than 16 MB")))
      << ape.Notes[0].toStdString();
}

TEST_F(ApeFiles, NoTagsTitleFromTheFileName) {
  const std::string file = Make("My Song.ape", "");
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(file));
  ape.UseFileNameAsTitle = true;
  ape.ReadTags();
  // A title taken from the file name is no tag, so TagsFound stays false although the first entry
  // is filled.
  EXPECT_FALSE(ape.TagsFound);
  EXPECT_EQ(ape.Tags.Entries, Seven("My Song", "", "", "", "", "", ""));
  EXPECT_EQ(ape.TagValues[0], QStringLiteral("My Song"));
}

TEST_F(ApeFiles, NoTagsNoOptionGivesSevenEmptyEntries) {
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(Make("plain.ape", "")));
  ape.ReadTags();
  EXPECT_EQ(ape.Tags.Entries, Seven("", "", "", "", "", "", ""));
}

TEST_F(ApeFiles, MissingFileReadsNothing) {
  const std::string file = Make("gone.ape", ApeTag({{"Title", "T"}}));
  TApe ape{env_};
  ape.SetSourceFile(QString::fromStdString(file));
  // Removed after the source has taken its name, so it is the reading of tags that meets the
  // missing file. The result differs from an untagged file: no entries at all instead of seven
  // empty ones.
  QFile::remove(QString::fromStdString(file));
  ape.ReadTags();
  EXPECT_FALSE(ape.TagsFound);
  EXPECT_TRUE(ape.Tags.Entries.empty());
}

} // namespace
