// The FLAC source: its progress rows and the tags of real files. What
// it shares with the other decoder kinds is checked in DecoderKinds_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "SourceTesting.h"
#include "TempDir.h"
#include "sources/Flac.h"
#include "sources/Wavinfo.h"

namespace {

// Each row gives the lines fed in, the figures expected to be raised, and the Percent left at the
// end. A figure lower than one already raised is kept without being raised: 10 then 5 raises only
// 10, yet Percent ends at 5. The same goes for 0. Where no line counts as progress, Percent stays
// at -1.
TEST(Flac, ProgressRows) {
  ExpectProgress<TFlac>({
      {"hyphen in the name", {"01 - Intro.flac: 7% complete, ratio=0.512"}, {7}, 7},
      {"banner rows first", {"flac 1.4.2", "Copyright", "", "a.flac: 45% complete"}, {45}, 45},
      {"the last colon counts", {"a: b.flac: 12% complete"}, {12}, 12},
      {"10 then 5 in one read", {"a.flac: 10% complete", "b.flac: 5% complete"}, {10}, 5},
      {"rising rows", {"a.flac: 10% complete", "b.flac: 20% complete"}, {10, 20}, 20},
      {"0 raises nothing", {"a.flac: 0% complete"}, {}, 0},
      {"no progress row keeps Percent", {"a.flac: done"}, {}, -1},
      {"no colon is not flac's row", {"45% complete"}, {}, -1},
      {"no number is not flac's row", {"a.flac: x% complete"}, {}, -1},
  });
}

// Real FLAC files whose comments metaflac sets as given, byte for byte.
class FlacTags : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The tone is encoded once for the whole suite. Tests tag copies of it, never this file, so
    // none sees another's comments.
    suiteDir = new TempDir;
    MakeTone(suiteDir->file("tone.flac"), 0.1);
  }
  static void TearDownTestSuite() {
    delete suiteDir;
    suiteDir = nullptr;
  }
  // A copy of the tone named name, its comments the given NAME=value entries in order.
  std::string Tagged(const std::vector<std::string> &comments, const std::string &name = "a.flac",
                     const std::vector<std::string> &extra = {}) {
    // The name matters only to tests that take the title from it; the others accept the default.
    const std::string file = dir_.file(name);
    // Table tests call this several times with the same name in one folder. Without the overwrite
    // option the second copy would fail because the file exists.
    std::filesystem::copy_file(suiteDir->file("tone.flac"), file,
                               std::filesystem::copy_options::overwrite_existing);
    // metaflac works through these in order, so old tags must be removed before the new ones are
    // set. Without --no-utf8-convert it would convert the values from the locale's character set,
    // and the byte comparisons would depend on the machine.
    std::vector<std::string> argv = {"metaflac", "--no-utf8-convert", "--remove-all-tags"};
    for (const std::string &comment : comments)
      argv.push_back("--set-tag=" + comment);
    // Further options have to stand before the file name, which metaflac expects last.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(file);
    MustRun(argv);
    return file;
  }
  // Tags a copy under a fixed name, then reads it through the fixture's own source.
  // UseFileNameAsTitle is set before ReadTags because the fallback title is settled during that
  // call.
  TFlac &Read(const std::vector<std::string> &comments, bool nameAsTitle = false) {
    flac_.SetSourceFile(QString::fromStdString(Tagged(comments, "01 Intro.flac")));
    flac_.UseFileNameAsTitle = nameAsTitle;
    flac_.ReadTags();
    return flac_;
  }
  static inline TempDir *suiteDir = nullptr;
  TempDir dir_;
  // Members are built in the order declared: tools_ needs the path of dir_, and flac_ needs
  // tools_. Reordering them would use an object before it exists.
  ToolEnv tools_{dir_.path()};
  TFlac flac_{tools_};
};

// The comments are written in a different order from the one expected, so the result shows the
// fixed order: title, artist, track, album, comment, genre, year. Comparing the whole list also
// proves that OTHER adds no entry.
TEST_F(FlacTags, AllSevenInParameterOrder) {
  Read({"ARTIST=The Band", "TITLE=Song", "TRACKNUMBER=3", "ALBUM=Record", "COMMENT=Nice",
        "GENRE=Jazz", "DATE=1999", "OTHER=ignored"});
  EXPECT_EQ(flac_.Tags.Entries, Seven("Song", "The Band", "3", "Record", "Nice", "Jazz", "1999"));
  EXPECT_EQ(flac_.Title, QStringLiteral("Song"));
  EXPECT_EQ(flac_.Year, QStringLiteral("1999"));
  EXPECT_EQ(flac_.TagValues[6], QStringLiteral("1999"));
  // The flag stays false for FLAC even after all seven were read, whereas the MP3 source sets it
  // when it finds a tag.
  EXPECT_FALSE(flac_.TagsFound);
}

// What used to be lost or injected when the tags were read off a terminal screen: every
// value arrives as stored.
TEST_F(FlacTags, ValuesArriveByteForByte) {
  struct Case {
    const char *Name;
    std::vector<std::string> Comments;
    // Indexes both TagValues and Tags.Entries: 0 title, 1 artist, 2 track, 3 album, 4 comment, 5
    // genre, 6 year.
    std::size_t Slot;
    std::string Value;
  };
  // 61,440 characters, handed to metaflac as a single argument. Linux caps one argument at 128
  // KiB, so a much longer value would fail before any tag is read.
  const std::string longComment(60 * 1024, 'c');
  const std::vector<Case> cases = {
      {"a later entry of the same name wins, in any case", {"TITLE=One", "title=Two"}, 0, "Two"},
      {"value after the first equals sign", {"COMMENT=a=b"}, 4, "a=b"},
      {"a zero track is no track", {"TRACKNUMBER=0"}, 2, ""},
      {"a double zero is a track", {"TRACKNUMBER=00"}, 2, "00"},
      {"blanks on both ends stay", {"DATE= 2001 "}, 6, " 2001 "},
      {"non-ASCII", {"ARTIST=Björk – Jóga"}, 1, "Björk – Jóga"},
      {"a newline injects no artist", {"TITLE=Real\nARTIST=evil"}, 1, ""},
      {"a newline stays in the title", {"TITLE=Real\nARTIST=evil"}, 0, "Real\nARTIST=evil"},
      {"a newline in the comment replaces no title",
       {"TITLE=Kept", "COMMENT=c\nTITLE=from comment"},
       0,
       "Kept"},
      {"escape sequences erase nothing",
       {"ARTIST=Band", "TITLE=\x1b[2J\x1b[1A\x1b[2KErased"},
       1,
       "Band"},
      {"escape sequences stay in the value", {"TITLE=\x1b[2J\x1b[1AX"}, 0, "\x1b[2J\x1b[1AX"},
      {"C1 controls stay",
       {"TITLE=a\xc2\x9b"
        "31mb"},
       0,
       "a\xc2\x9b"
       "31mb"},
      {"a 60 KB comment keeps the title", {"TITLE=T", "COMMENT=" + longComment}, 0, "T"},
      {"a 60 KB comment keeps the track", {"COMMENT=" + longComment, "TRACKNUMBER=7"}, 2, "7"},
      {"a 60 KB comment arrives whole", {"COMMENT=" + longComment}, 4, longComment},
      {"199 characters", {"COMMENT=" + std::string(199, 'c')}, 4, std::string(199, 'c')},
      {"200 characters", {"COMMENT=" + std::string(200, 'c')}, 4, std::string(200, 'c')},
      {"a tab stays a tab", {"ALBUM=a\tb"}, 3, "a\tb"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new source for each case, so a value left from the case before cannot make this one pass.
    TFlac source{tools_};
    source.SetSourceFile(QString::fromStdString(Tagged(c.Comments)));
    source.ReadTags();
    EXPECT_EQ(source.TagValues[c.Slot].toStdString(), c.Value);
    // One tag is enough to get all seven entries, the missing ones with empty values. The size is
    // asserted because the next lines index into the list.
    ASSERT_EQ(source.Tags.Entries.size(), 7u);
    EXPECT_EQ(source.Tags.Entries[c.Slot].Name, QLatin1String(TBase::TagNames[c.Slot]));
    EXPECT_EQ(source.Tags.Entries[c.Slot].Value.toStdString(), c.Value);
  }
}

// A repeated composer follows the rule for the seven: the later entry wins, so "Second" replaces
// "First".
TEST_F(FlacTags, TheTagsBeyondTheSeven) {
  Read({"TITLE=T", "TRACKNUMBER=3", "TOTALTRACKS=12", "DISCNUMBER=1", "DISCTOTAL=2",
        "ALBUM ARTIST=Various", "COMPOSER=First", "COMPOSER=Second"});
  EXPECT_EQ(BeyondSeven(flac_.Tags), (std::vector<TTag>{{"TrackTotal", "12"},
                                                        {"Disc", "1"},
                                                        {"DiscTotal", "2"},
                                                        {"AlbumArtist", "Various"},
                                                        {"Composer", "Second"}}));
  // The other spellings; without any of the seven these are all the tags.
  TFlac other{tools_};
  other.SetSourceFile(QString::fromStdString(Tagged({"TRACKTOTAL=9", "ALBUMARTIST=Band"})));
  other.ReadTags();
  EXPECT_EQ(other.Tags.Entries, (std::vector<TTag>{{"TrackTotal", "9"}, {"AlbumArtist", "Band"}}));
}

// The pictures are named so that none is taken as the cover beside the source.
TEST_F(FlacTags, TheFrontCoverElseTheFirstPictureGoesToTheTagger) {
  // Red for the back and blue for the others makes the files differ, so comparing bytes shows
  // which picture was chosen.
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1",
           dir_.file("back.png")});
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=blue:s=8x8", "-frames:v", "1",
           dir_.file("blue.jpg")});
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=blue:s=8x8", "-frames:v", "1",
           dir_.file("blue.gif")});
  // metaflac reads the fields as type, MIME type, description, dimensions and file, split by bars.
  // The description and dimensions are left empty, hence three bars in a row. Type 3 is the front
  // cover, type 4 the back cover.
  const auto picture = [&](const char *type, const char *mime, const char *file) {
    return "--import-picture-from=" + std::string(type) + "|" + mime + "|||" + dir_.file(file);
  };
  struct Case {
    const char *Name;
    std::vector<std::string> Pictures;
    const char *Carried; // the picture file the cover must equal, or none
    bool Noted;
  };
  const std::vector<Case> cases = {
      {"back cover first, then the front",
       {picture("4", "image/png", "back.png"), picture("3", "image/jpeg", "blue.jpg")},
       "blue.jpg",
       false},
      {"no front cover: the first picture",
       {picture("4", "image/png", "back.png"), picture("5", "image/jpeg", "blue.jpg")},
       "back.png",
       false},
      {"no picture", {}, nullptr, false},
      {"neither JPEG nor PNG", {picture("3", "image/gif", "blue.gif")}, nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TFlac source{tools_};
    source.SetSourceFile(QString::fromStdString(Tagged({"TITLE=T"}, "a.flac", c.Pictures)));
    source.ReadTags();
    // Only a picture that exists but cannot be used earns a note; a file with no picture stays
    // silent.
    EXPECT_EQ(source.Notes.size(), c.Noted ? 1 : 0) << source.Notes.join(u'\n').toStdString();
    if (c.Carried == nullptr) {
      EXPECT_TRUE(source.Tags.Cover.isEmpty());
      EXPECT_EQ(source.Tags.Entries.size(), 7u);
      continue;
    }
    ASSERT_FALSE(source.Tags.Cover.isEmpty());
    // Equal bytes mean the picture is passed on as stored, not encoded again. This has to be
    // compared before DeleteTempWav removes the cover file.
    EXPECT_EQ(ReadTextFile(source.Tags.Cover.toStdString()), ReadTextFile(dir_.file(c.Carried)));
    source.DeleteTempWav();
    EXPECT_FALSE(QFile::exists(source.Tags.Cover)) << "removed with the temporary WAV";
  }
}

// With no tags and no title option the list is empty, not seven entries with empty values.
TEST_F(FlacTags, NoTagsNoTitleOption) {
  Read({});
  EXPECT_TRUE(flac_.Tags.Entries.empty());
}

TEST_F(FlacTags, NoTagsTitleFromFileName) {
  Read({}, true);
  // Only the extension is dropped. The leading "01" stays in the title and is not taken as the
  // track, which remains empty.
  EXPECT_EQ(flac_.Tags.Entries, Seven("01 Intro", "", "", "", "", "", ""));
  EXPECT_EQ(flac_.Title, QStringLiteral("01 Intro"));
}

// The name is only a fallback: "01 Intro" must not appear although the option is on.
TEST_F(FlacTags, ATitleTagBeatsTheFileName) {
  Read({"TITLE=Tagged"}, true);
  EXPECT_EQ(flac_.Tags.Entries.at(0), (TTag{"Title", "Tagged"}));
}

// Quoting is for the tagger's command line alone.
TEST_F(FlacTags, QuotesInAValueStayAsTheyAre) {
  Read({"TITLE=The \"Best\" One"});
  EXPECT_EQ(flac_.Tags.Entries.at(0), (TTag{"Title", "The \"Best\" One"}));
}

TEST_F(FlacTags, AFileThatIsNoFlacGivesOnlyTheFileName) {
  // A hundred letters f lack the "fLaC" marker that opens a FLAC stream, so there is no comment
  // block to read. Read() is bypassed because it would put a real FLAC file in place.
  WriteTextFile(dir_.file("b.flac"), std::string(100, 'f'));
  flac_.SetSourceFile(dir_.qfile("b.flac"));
  flac_.UseFileNameAsTitle = true;
  flac_.ReadTags();
  EXPECT_EQ(flac_.Tags.Entries, Seven("b", "", "", "", "", "", ""));
  EXPECT_TRUE(flac_.Tags.Cover.isEmpty());
}

// Debian's flac and metaflac, linked into the program folder by the build.
class FlacReal : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a build without the tools reports a
    // skip and not a failure. The macro has to be a string literal, since it is joined to the
    // names at compile time.
    if (!QFile::exists(QStringLiteral(VORLIX_BIN_DIR "/flac.exe")) ||
        !QFile::exists(QStringLiteral(VORLIX_BIN_DIR "/metaflac.exe")))
      GTEST_SKIP() << "flac.exe or metaflac.exe missing in " VORLIX_BIN_DIR;
  }
  TempDir dir_;
  ToolEnv tools_{VORLIX_BIN_DIR};
};

// Here flac writes the tags while encoding, and the source reads them back with the tools in the
// program folder. The lower-case "artist" must still fill its slot, "04" must keep its zero, and
// "x=y" must be split at the first equals sign only.
TEST_F(FlacReal, ReadsTagsThroughMetaflac) {
  MakeTone(dir_.file("t.wav"), 0.3);
  MustRun({"flac",
           "--silent",
           "-f",
           "-T",
           "TITLE=Ünïcödé Tïtle",
           "-T",
           "artist=Ærøskøbing",
           "-T",
           "TRACKNUMBER=04",
           "-T",
           "ALBUM=An Album",
           "-T",
           "COMMENT=x=y",
           "-T",
           "GENRE=Klassik",
           "-T",
           "DATE=2023-04-01",
           "-T",
           "OTHER=ignored",
           dir_.file("t.wav"),
           "-o",
           dir_.file("Tagged.flac")});
  TFlac flac{tools_};
  flac.SetSourceFile(dir_.qfile("Tagged.flac"));
  ASSERT_TRUE(flac.CheckSource());
  flac.ReadTags();
  EXPECT_EQ(flac.Tags.Entries,
            Seven("Ünïcödé Tïtle", "Ærøskøbing", "04", "An Album", "x=y", "Klassik", "2023-04-01"));
}

TEST_F(FlacReal, UntaggedFileWithTitleOption) {
  // The blank in the name must survive into the title, and the other six entries stay present but
  // empty.
  MakeTone(dir_.file("Plain Name.flac"), 0.3);
  TFlac flac{tools_};
  flac.SetSourceFile(dir_.qfile("Plain Name.flac"));
  flac.UseFileNameAsTitle = true;
  flac.ReadTags();
  EXPECT_EQ(flac.Tags.Entries, Seven("Plain Name", "", "", "", "", "", ""));
}

} // namespace
