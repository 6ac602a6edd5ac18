// The APE source: the decoder's progress row, the decoding contract (scripted and with the
// real mac.exe), and its tags read from real Monkey's Audio files made by jmac.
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

// Exercises TApe at three depths: console rows fed straight to its progress parser, whole Decode
// runs against a scripted or real mac.exe, and ReadTags on files whose tag bytes are built here by
// hand. Percent and Abort are the state shared between source and console: rows set the first, and
// the second travels back to stop the tool. In the decoding and tag tests the source file is set
// before Decode or ReadTags is called.
TEST(Ape, OwnFilesByExtension) {
  const TEnvironment env;
  TApe ape{env};
  EXPECT_EQ(ape.Kind, 1);
  for (const char *name : {"A.APE", "b.Ape", "c.ape", "/x.y/z.ape"})
    EXPECT_TRUE(ape.IsOwnFile(name)) << name;
  // Only the last extension of the file's own name counts: "d.ape.wav" ends in another one, "ape"
  // has no dot, and in "/music.ape/file" the dot belongs to a folder.
  for (const char *name : {"d.ape.wav", "ape", "/music.ape/file"})
    EXPECT_FALSE(ape.IsOwnFile(name)) << name;
}

TEST(Ape, ProgressRowsOverSeveralReads) {
  const TEnvironment env;
  TApe ape{env};
  ProgressLog log;
  log.Attach(ape);
  Feed(ape, {"Input: a.ape", "Progress: 7.0% (0.1 of 1.0 seconds)"});
  EXPECT_EQ(log.values, std::vector<int>{7});
  Feed(ape, {"Input: a.ape", "Progress: 55.3% (0.5 of 1.0 seconds)"});
  EXPECT_EQ(log.values, (std::vector<int>{7, 55}));
  // Each read starts from 0, so the same row raises the event again.
  Feed(ape, {"Input: a.ape", "Progress: 55.3% (0.5 of 1.0 seconds)"});
  EXPECT_EQ(log.values, (std::vector<int>{7, 55, 55}));
  // The parsed 0 equals the value the read starts from, so no event is raised and the log stays at
  // three entries, yet Percent still falls from 55 to 0.
  Feed(ape, {"Progress: 0.0%"});
  EXPECT_EQ(log.values.size(), 3u);
  EXPECT_EQ(ape.Percent, 0);
}

TEST(Ape, ProgressRowShapes) {
  struct Case {
    const char *name;
    QStringList rows;
    int percent;
  };
  // The number is the text up to the first point, or without a point all but the last character.
  // So "42.5% (1.5 of" gives 42 and "100%" gives 100, while a lone "4" is cut to nothing and
  // counts as no number.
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
    SCOPED_TRACE(c.name);
    const TEnvironment env;
    TApe ape{env};
    // A parsed row gives 0 or more here, so -1 afterwards proves that the parser left Percent
    // alone.
    ape.Percent = -1;
    Feed(ape, c.rows);
    EXPECT_EQ(ape.Percent, c.percent);
  }
}

TEST(Ape, ProgressHandlerPassesAbortOn) {
  const TEnvironment env;
  TApe ape{env};
  ape.Abort = true;
  // Even a read without rows must hand the flag to the console, or a tool that prints nothing
  // could not be aborted.
  Feed(ape, {});
  EXPECT_TRUE(ape.Cons.Abort);
}

class ApeDecode : public ::testing::Test {
protected:
  // A scripted mac.exe that records its arguments, shows a progress row and writes a file of
  // the given size as the WAV file.
  void FakeDecoder(std::size_t wavBytes) {
    // The filling is no RIFF header, so tests that use this file see the decoding judged by the
    // size of the result and not by its content.
    WriteTextFile(dir.file("made.wav"), std::string(wavBytes, 'w'));
    MakeFakeTool(dir.path(), "mac.exe",
                 "args0 " + dir.file("args") +
                     "\nprint Progress: 10.0% (0.1 of 1.0 seconds)\ncopy-arg 2 " +
                     dir.file("made.wav") + "\n");
  }
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  ToolEnv tools{dir.path()};
};

TEST_F(ApeDecode, MissingToolDoesNothingElse) {
  WriteTextFile(dir.file("a.ape"), std::string(100, 'a'));
  TApe ape{tools};
  ape.SetSourceFile(dir.qfile("a.ape"));
  ProgressLog log;
  log.Attach(ape);
  // The folder holds no mac.exe. False means that the tool never ran, which is kept apart from
  // HasError: a run that starts and then fails still returns true, as the abort test shows.
  EXPECT_FALSE(ape.Decode());
  EXPECT_TRUE(log.values.empty());
  EXPECT_FALSE(ape.HasError);
  EXPECT_TRUE(ape.Errors.isEmpty());
  ape.DeleteTempWav();
}

TEST_F(ApeDecode, ArgumentsAndAUsableFile) {
  FakeDecoder(44);
  // Quotes and a blank in the name show that the path reaches the tool as one argument, neither
  // split nor unescaped.
  const std::string source = dir.file("say \"hi\".ape");
  WriteTextFile(source, std::string(100, 'a'));
  TApe ape{tools};
  ape.SetSourceFile(QString::fromStdString(source));
  ProgressLog log;
  log.Attach(ape);
  EXPECT_TRUE(ape.Decode());
  EXPECT_EQ(ReadFakeArgs(dir.file("args")),
            (std::vector<std::string>{source, ape.TempWavName.toStdString(), "-d"}));
  // The script prints 10 alone, so the 0 at the start and the 100 at the end come from the source
  // itself.
  EXPECT_EQ(log.values.front(), 0);
  EXPECT_NE(std::find(log.values.begin(), log.values.end(), 10), log.values.end());
  EXPECT_EQ(log.values.back(), 100);
  EXPECT_FALSE(ape.HasError);
  ape.DeleteTempWav();
}

TEST_F(ApeDecode, ATooShortFileIsAnError) {
  FakeDecoder(10);
  WriteTextFile(dir.file("a.ape"), std::string(100, 'a'));
  TApe ape{tools};
  ape.SetSourceFile(dir.qfile("a.ape"));
  ape.Decode();
  EXPECT_TRUE(ape.HasError);
  // On failure the tool's whole screen becomes the error text, and Percent stays at the last
  // figure read instead of jumping to 100.
  EXPECT_EQ(ape.Errors, ape.Cons.Lines);
  EXPECT_TRUE(ape.Errors.join(u'\n').contains(QStringLiteral("Progress: 10.0%")));
  EXPECT_EQ(ape.Percent, 10);
  ape.DeleteTempWav();
}

TEST_F(ApeDecode, AnAbortOnTheSourceStopsTheTool) {
  MakeFakeTool(dir.path(), "mac.exe", "print Progress: 10.0% (0.1 of 60.0 seconds)\nsleep 30000\n");
  WriteTextFile(dir.file("a.ape"), std::string(100, 'a'));
  TApe ape{tools};
  ape.SetSourceFile(dir.qfile("a.ape"));
  // As the job does: its abort flag reaches the source through the progress event.
  ape.OnProgress = [&ape](TObject *) {
    if (ape.Percent == 10)
      ape.Abort = true;
  };
  const auto started = std::chrono::steady_clock::now();
  // An aborted run still returns true because the tool was started; HasError is what tells the
  // caller that the result is unusable. The time limit below proves that the sleeping script was
  // stopped and not waited for.
  EXPECT_TRUE(ape.Decode());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(ape.HasError);
  ape.DeleteTempWav();
}

// Lowest byte first, as both the item and the footer fields need it: 2000 is 0x7D0 and becomes D0
// 07 00 00.
std::string Le32(std::uint32_t n) {
  return {char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), char(n >> 24 & 0xff)};
}

// Builds a tag with a footer but no header. The size field counts the items and the 32-byte
// footer: Title=One takes 4+4+5+1+3 = 17 bytes and Artist=Two 18, so it holds 35+32 = 67.
std::string ApeTag(const std::vector<std::pair<std::string, std::string>> &items) {
  std::string body;
  for (const auto &[key, value] : items)
    body += Le32(static_cast<std::uint32_t>(value.size())) + Le32(0) + key + '\0' + value;
  return body + "APETAGEX" + Le32(2000) + Le32(static_cast<std::uint32_t>(body.size() + 32)) +
         Le32(static_cast<std::uint32_t>(items.size())) + Le32(0) + std::string(8, '\0');
}

// Always 128 bytes, as readers look for "TAG" that far from the end; resize pads short texts with
// NULs and cuts long ones. The comment has 28 bytes, and the NUL after it marks the next byte as a
// track number, here 9.
std::string Id3v1(const std::string &title, const std::string &album, int genre) {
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
  const std::string good = std::string(300, 'a') + ApeTag({{"Title", "One"}, {"Artist", "Two"}}) +
                           Id3v1("V1", "Album", 3);
  // The ID3v1 tag takes the last 128 bytes, so the APE footer is the 32 bytes just before it.
  const std::string footer = good.substr(good.size() - 128 - 32, 32);
  std::string negativeSize = good;
  // The size field stands at offset 12 of the footer, after the 8-byte mark and the 4-byte
  // version. Read as unsigned, -500 is 4294966796, far more than the 495 bytes of the file.
  negativeSize.replace(good.size() - 128 - 32 + 12, 4, Le32(static_cast<std::uint32_t>(-500)));

  struct Case {
    const char *name;
    std::string bytes;
    QString title;
  };
  // With an unusable APE size the title must fall back to ID3v1. The lone footer still claims 67
  // bytes in a file of 32 and has no ID3v1 tag to fall back on, so its title is empty.
  const std::vector<Case> cases = {
      {"intact", good, "One"},
      {"tag size pointing past the end", negativeSize, "V1"},
      {"footer alone", footer, ""},
  };
  const TEnvironment env;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteTextFile(dir.file("x.ape"), c.bytes);
    TApe ape{env};
    ape.SetSourceFile(dir.qfile("x.ape"));
    ape.ReadTags();
    EXPECT_EQ(ape.Title, c.title);
    EXPECT_EQ(ape.MetaParams.size(), 7);
  }

  // A fixed seed gives the same bytes on each run, so the round number in a failure is enough to
  // reproduce it.
  std::mt19937 random(77);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    if (round % 3 == 0)
      bytes.resize(random() % bytes.size());
    // Flips aim at the tags behind the 300 bytes standing in for the audio.
    for (int flips = static_cast<int>(random() % 6); flips > 0 && !bytes.empty(); --flips) {
      // A cut can leave 300 bytes or fewer, where no tag part remains and the subtraction would
      // give zero or wrap round; then any byte may be hit. An empty file has already ended the
      // loop, which avoids a modulo by zero.
      const std::size_t at =
          bytes.size() > 300 ? 300 + random() % (bytes.size() - 300) : random() % bytes.size();
      bytes[at] = static_cast<char>(random());
    }
    WriteTextFile(dir.file("x.ape"), bytes);
    TApe ape{env};
    ape.SetSourceFile(dir.qfile("x.ape"));
    ape.ReadTags();
    ASSERT_EQ(ape.MetaParams.size(), 7) << "round " << round;
    // Whatever length a damaged field claims, a value may not grow beyond 512 UTF-16 units.
    for (const QString &value : ape.TagValues)
      ASSERT_LE(value.size(), 512) << "round " << round;
  }
}

// Real Monkey's Audio files: jmac compresses one short tone for the whole suite.
class ApeFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    suiteDir = new TempDir;
    MakeTone(suiteDir->file("tone.wav"), 0.5);
    const ProgramResult jmac =
        RunProgram({"jmac", "c2", suiteDir->file("tone.wav"), suiteDir->file("tone.ape")});
    // The failure is only recorded here, so that SetUp can skip the tests instead of failing them.
    if (jmac.exitCode != 0)
      suiteError = jmac.output;
  }
  static void TearDownTestSuite() {
    delete suiteDir;
    suiteDir = nullptr;
  }
  void SetUp() override {
    // jmac may fail without printing anything, which leaves suiteError empty, so the file itself
    // is looked for as well.
    if (!suiteError.empty() || !QFile::exists(QString::fromStdString(suiteDir->file("tone.ape"))))
      GTEST_SKIP() << "jmac made no APE file: " << suiteError;
  }
  // Works on a copy in the test's own folder, so a test may change or delete its file without
  // harming the shared tone. The tags go at the end, where APE and ID3v1 readers look.
  std::string Make(const std::string &name, const std::string &tags) {
    WriteTextFile(dir.file(name), ReadTextFile(suiteDir->file("tone.ape")) + tags);
    return dir.file(name);
  }
  static inline TempDir *suiteDir = nullptr;
  static inline std::string suiteError;
  TempDir dir;
  TEnvironment env;
};

TEST_F(ApeFiles, ApeItemsOverId3v1) {
  // The two tags are merged field by field: "3/12" beats track 9 of ID3v1, while album, comment
  // and genre, absent from the APE items, come from there, with genre 17 as "Rock". The cover's
  // value holds a NUL, hence the explicit length, and adds no entry to MetaParams.
  const std::string file =
      Make("tagged.ape", ApeTag({{"Title", "Ünïcödé Tïtle"},
                                 {"Artist", "Björk"},
                                 {"Track", "3/12"},
                                 {"Year", "2004"},
                                 {"Cover Art (Front)", std::string("x.jpg\0\xFF\xD8", 7)}}) +
                             Id3v1("V1 Title", "V1 Album", 17));
  TApe ape{env};
  ape.SetSourceFile(QString::fromStdString(file));
  ASSERT_TRUE(ape.CheckSource());
  ape.ReadTags();
  EXPECT_TRUE(ape.TagsFound);
  EXPECT_EQ(ape.MetaParams, (QStringList{"-meta:Title=\"Ünïcödé Tïtle\"", "-meta:Artist=\"Björk\"",
                                         "-meta:Track=\"3/12\"", "-meta:Album=\"V1 Album\"",
                                         "-meta:Comment=\"V1 comment\"", "-meta:Genre=\"Rock\"",
                                         "-meta:Year=\"2004\""}));
  EXPECT_EQ(ape.Title, QStringLiteral("Ünïcödé Tïtle"));
  EXPECT_EQ(ape.TagValues[6], QStringLiteral("2004"));
  EXPECT_EQ(ape.TagReader.TagKind, 4);
}

TEST_F(ApeFiles, NoTagsTitleFromTheFileName) {
  const std::string file = Make("My Song.ape", "");
  TApe ape{env};
  ape.SetSourceFile(QString::fromStdString(file));
  ape.UseFileNameAsTitle = true;
  ape.ReadTags();
  // A title taken from the file name does not count as a tag that was found.
  EXPECT_FALSE(ape.TagsFound);
  EXPECT_EQ(ape.MetaParams,
            (QStringList{"-meta:Title=\"My Song\"", "-meta:Artist=\"\"", "-meta:Track=\"\"",
                         "-meta:Album=\"\"", "-meta:Comment=\"\"", "-meta:Genre=\"\"",
                         "-meta:Year=\"\""}));
  EXPECT_EQ(ape.TagValues[0], QStringLiteral("My Song"));
}

TEST_F(ApeFiles, NoTagsNoOptionGivesSevenEmptyEntries) {
  TApe ape{env};
  ape.SetSourceFile(QString::fromStdString(Make("plain.ape", "")));
  ape.ReadTags();
  ASSERT_EQ(ape.MetaParams.size(), 7);
  for (const QString &entry : ape.MetaParams)
    EXPECT_TRUE(entry.endsWith(QStringLiteral("=\"\""))) << entry.toStdString();
}

TEST_F(ApeFiles, MissingFileReadsNothing) {
  const std::string file = Make("gone.ape", ApeTag({{"Title", "T"}}));
  TApe ape{env};
  ape.SetSourceFile(QString::fromStdString(file));
  // Removed only after the source was set, so that ReadTags meets the missing file. The list then
  // stays empty, unlike the seven blank entries of a file without tags.
  QFile::remove(QString::fromStdString(file));
  ape.ReadTags();
  EXPECT_FALSE(ape.TagsFound);
  EXPECT_TRUE(ape.MetaParams.isEmpty());
}

TEST_F(ApeFiles, RealDecoder) {
  if (!QFile::exists(QStringLiteral(VORLIX_BIN_DIR "/mac.exe")))
    GTEST_SKIP() << "mac.exe not built in " VORLIX_BIN_DIR;
  ToolEnv tools(VORLIX_BIN_DIR);
  TApe ape{tools};
  ape.SetSourceFile(QString::fromStdString(Make("tone.ape", ApeTag({{"Title", "T"}}))));
  ProgressLog log;
  log.Attach(ape);
  EXPECT_TRUE(ape.Decode());
  EXPECT_FALSE(ape.HasError) << ape.Errors.join(u'\n').toStdString();
  EXPECT_EQ(ape.Percent, 100);
  EXPECT_EQ(log.values.back(), 100);
  EXPECT_EQ(ape.SampleRate, 44100u);
  // Half a second of 16-bit stereo at 44100 Hz is 88200 bytes, and 44 more for the header make
  // 88244; the appended APE tag must not turn up as audio.
  EXPECT_EQ(QFile(ape.TempWavName).size(), 44 + 44100 * 4 / 2);
  ape.DeleteTempWav();

  // The file exists and has 218 bytes but no Monkey's Audio data, so the refusal has to come from
  // the real tool, whose output must end up in Errors.
  WriteTextFile(dir.file("words.ape"), "Words, not audio.\n" + std::string(200, 'x'));
  TApe bad{tools};
  bad.SetSourceFile(dir.qfile("words.ape"));
  bad.Decode();
  EXPECT_TRUE(bad.HasError);
  EXPECT_EQ(bad.Errors, bad.Cons.Lines);
  EXPECT_FALSE(bad.Errors.join(QString()).isEmpty());
  bad.DeleteTempWav();
}

} // namespace
