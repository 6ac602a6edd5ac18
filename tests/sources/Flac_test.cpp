// The FLAC source: its progress rows and the tag rows of metaflac, scripted and real. What
// it shares with the other decoder kinds is checked in DecoderKinds_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "FakeTool.h"
#include "SourceTesting.h"
#include "TempDir.h"
#include "sources/Flac.h"
#include "sources/Wavinfo.h"

namespace {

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

// metaflac scripted to print given rows; the source reads them off the terminal.
class FlacTags : public ::testing::Test {
protected:
  TFlac &Read(const std::vector<std::string> &rows, bool nameAsTitle = false) {
    std::string script = "args0 " + dir.file("args") + "\n";
    for (const std::string &row : rows)
      script += "print " + row + "\n";
    MakeFakeTool(dir.path(), "metaflac.exe", script);
    WriteTextFile(dir.file("01 Intro.flac"), std::string(100, 'f'));
    flac.SetSourceFile(dir.qfile("01 Intro.flac"));
    flac.UseFileNameAsTitle = nameAsTitle;
    flac.ReadTags();
    return flac;
  }
  static QStringList Params(const QString &title, const QString &artist, const QString &track,
                            const QString &album, const QString &comment, const QString &genre,
                            const QString &year) {
    return {"-meta:Title=\"" + title + "\"",     "-meta:Artist=\"" + artist + "\"",
            "-meta:Track=\"" + track + "\"",     "-meta:Album=\"" + album + "\"",
            "-meta:Comment=\"" + comment + "\"", "-meta:Genre=\"" + genre + "\"",
            "-meta:Year=\"" + year + "\""};
  }
  TempDir dir;
  ToolEnv tools{dir.path()};
  TFlac flac{tools};
};

TEST_F(FlacTags, AsksForTheSevenTagsOfTheFile) {
  Read({"TITLE=x"});
  EXPECT_EQ(
      ReadFakeArgs(dir.file("args")),
      (std::vector<std::string>{dir.file("01 Intro.flac"), "--show-tag=ARTIST", "--show-tag=TITLE",
                                "--show-tag=TRACKNUMBER", "--show-tag=ALBUM", "--show-tag=COMMENT",
                                "--show-tag=GENRE", "--show-tag=DATE"}));
}

TEST_F(FlacTags, AllSevenInParameterOrder) {
  Read({"ARTIST=The Band", "TITLE=Song", "TRACKNUMBER=3", "ALBUM=Record", "COMMENT=Nice",
        "GENRE=Jazz", "DATE=1999"});
  EXPECT_EQ(flac.MetaParams, Params("Song", "The Band", "3", "Record", "Nice", "Jazz", "1999"));
  EXPECT_EQ(flac.Title, QStringLiteral("Song"));
  EXPECT_EQ(flac.Year, QStringLiteral("1999"));
  EXPECT_EQ(flac.TagValues[6], QStringLiteral("1999"));
  EXPECT_FALSE(flac.TagsFound);
}

TEST_F(FlacTags, RowRules) {
  struct Case {
    const char *name;
    std::vector<std::string> rows;
    std::size_t slot;
    QString value;
  };
  const std::vector<Case> cases = {
      {"a later row for the same name wins, in any case", {"TITLE=One", "title=Two"}, 0, "Two"},
      {"value after the first equals sign", {"COMMENT=a=b"}, 4, "a=b"},
      {"a zero track is no track", {"TRACKNUMBER=0"}, 2, ""},
      {"a double zero is a track", {"TRACKNUMBER=00"}, 2, "00"},
      {"trailing blank is cut by the runner", {"DATE=2001 "}, 6, "2001"},
      {"blank after the equals sign stays", {"DATE= 2001"}, 6, " 2001"},
      {"value of 199 characters", {"COMMENT=" + std::string(199, 'c')}, 4, QString(199, u'c')},
      {"value of 200 characters matches no name", {"COMMENT=" + std::string(200, 'c')}, 4, ""},
      {"a message row is no tag", {"ERROR: cannot open"}, 0, ""},
      {"non-ASCII value", {"ARTIST=Ärzte Ω"}, 1, "Ärzte Ω"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    ToolEnv caseTools(caseDir.path());
    std::string script;
    for (const std::string &row : c.rows)
      script += "print " + row + "\n";
    MakeFakeTool(caseDir.path(), "metaflac.exe", script);
    WriteTextFile(caseDir.file("a.flac"), std::string(100, 'f'));
    TFlac source{caseTools};
    source.SetSourceFile(caseDir.qfile("a.flac"));
    source.ReadTags();
    EXPECT_EQ(source.TagValues[c.slot], c.value);
    EXPECT_EQ(source.MetaParams.size(), 7);
  }
}

TEST_F(FlacTags, NothingPrintedNoTitleOption) {
  Read({});
  EXPECT_TRUE(flac.MetaParams.isEmpty());
}

TEST_F(FlacTags, NothingPrintedTitleFromFileName) {
  Read({}, true);
  EXPECT_EQ(flac.MetaParams, Params("01 Intro", "", "", "", "", "", ""));
  EXPECT_EQ(flac.Title, QStringLiteral("01 Intro"));
}

TEST_F(FlacTags, AnErrorMessageKeepsSevenEmptyEntries) {
  Read(
      {"01 Intro.flac: ERROR: reading metadata, status = "
       "\"FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE\""});
  EXPECT_EQ(flac.MetaParams, Params("", "", "", "", "", "", ""));
}

TEST_F(FlacTags, ATitleTagBeatsTheFileName) {
  Read({"TITLE=Tagged"}, true);
  EXPECT_EQ(flac.MetaParams[0], QStringLiteral("-meta:Title=\"Tagged\""));
}

TEST_F(FlacTags, QuotesInAValueAreDoubled) {
  Read({"TITLE=The \"Best\" One"});
  EXPECT_EQ(flac.MetaParams[0], QStringLiteral("-meta:Title=\"The \"\"Best\"\" One\""));
}

TEST_F(FlacTags, MissingToolLeavesOnlyTheFileName) {
  WriteTextFile(dir.file("b.flac"), std::string(100, 'f'));
  flac.SetSourceFile(dir.qfile("b.flac"));
  flac.UseFileNameAsTitle = true;
  flac.ReadTags();
  EXPECT_EQ(flac.MetaParams, Params("b", "", "", "", "", "", ""));
}

// Debian's flac and metaflac, linked into the program folder by the build.
class FlacReal : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QFile::exists(QStringLiteral(VORLIX_BIN_DIR "/flac.exe")) ||
        !QFile::exists(QStringLiteral(VORLIX_BIN_DIR "/metaflac.exe")))
      GTEST_SKIP() << "flac.exe or metaflac.exe missing in " VORLIX_BIN_DIR;
  }
  TempDir dir;
  ToolEnv tools{VORLIX_BIN_DIR};
};

TEST_F(FlacReal, ReadsTagsThroughMetaflac) {
  MakeTone(dir.file("t.wav"), 0.3);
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
           dir.file("t.wav"),
           "-o",
           dir.file("Tagged.flac")});
  TFlac flac{tools};
  flac.SetSourceFile(dir.qfile("Tagged.flac"));
  ASSERT_TRUE(flac.CheckSource());
  flac.ReadTags();
  EXPECT_EQ(flac.MetaParams,
            (QStringList{"-meta:Title=\"Ünïcödé Tïtle\"", "-meta:Artist=\"Ærøskøbing\"",
                         "-meta:Track=\"04\"", "-meta:Album=\"An Album\"", "-meta:Comment=\"x=y\"",
                         "-meta:Genre=\"Klassik\"", "-meta:Year=\"2023-04-01\""}));
}

TEST_F(FlacReal, UntaggedFileWithTitleOption) {
  MakeTone(dir.file("Plain Name.flac"), 0.3);
  TFlac flac{tools};
  flac.SetSourceFile(dir.qfile("Plain Name.flac"));
  flac.UseFileNameAsTitle = true;
  flac.ReadTags();
  ASSERT_EQ(flac.MetaParams.size(), 7);
  EXPECT_EQ(flac.MetaParams[0], QStringLiteral("-meta:Title=\"Plain Name\""));
  EXPECT_EQ(flac.MetaParams[1], QStringLiteral("-meta:Artist=\"\""));
}

} // namespace
