/*
 * Tests the update check's logic without any network: version numbers, the version file, its
 * messages and the day numbers. The functions form a chain: SplitLines cuts the file,
 * SelectSection picks the lines of a section, ReadValue takes a value from them, CompareVersions
 * rates it and UpdateMessage puts the rating into words. Most tests run a table of cases, with
 * SCOPED_TRACE naming the one that failed. The single THttp object is used without a fetch, to
 * show what it answers in that state.
 */
#include "update/Http.h"
#include "update/Updatecheck.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <optional>

namespace {

constexpr std::int32_t Pack(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return static_cast<std::int32_t>((a << 24) + (b << 16) + (c << 8) + d);
}

// Uses the tested SplitLines, so the section tests see lines cut just as the real check cuts them.
QStringList Lines(const char *text) { return SplitLines(QString::fromUtf8(text)); }

} // namespace

TEST(VersionNumber, PacksFourPartsAndMarksEverythingElse) {
  struct Case {
    const char *Text;
    std::int32_t Number;
  };
  const Case cases[] = {
      {"1.13.12.24", Pack(1, 13, 12, 24)},
      {"0.0.0.0", 0},
      {"1.2.3.256", Pack(1, 2, 4, 0)}, // a part above 255 spills upwards
      {"1.300.0.0", Pack(2, 44, 0, 0)},
      {"128.0.0.0", INT32_MIN}, // signed: the top part turns negative
      {"255.255.255.255", -1},
      {"007.1.2.3", Pack(7, 1, 2, 3)},
      {"1.2.3.-1", Pack(1, 2, 2, 255)},
      {" 1.2.3.4 ", Pack(1, 2, 3, 4)}, // blanks at either end are no parts
      {"1 2 3 4", Pack(1, 2, 3, 4)},   // blanks separate parts too
      {"1.2.\t3.4", Pack(1, 2, 3, 4)},
      {"1.2.3", -1},
      {"1.2.3.4.5", -1},
      {"", -1},
      {"0", -1}, // what ReadValue gives after a failed fetch
      {"?.?", -1},
      {"0.0", -1},
      {"!.!", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(VersionNumber(QString::fromUtf8(c.Text)), c.Number);
    // The static member has to agree with the free function in each case.
    EXPECT_EQ(THttp::VersionNumber(QString::fromUtf8(c.Text)), c.Number);
  }
}

// Four parts of which one is no number raise, whereas a wrong count of parts gives -1: "1.2.3" is
// merely marked, but "1.2.3." has an empty fourth part and throws. Hex is refused, and so is
// 4294967296, which is 2^32 and does not fit into 32 bits.
TEST(VersionNumber, APartThatIsNoDecimalIntegerRaisesTheConversionError) {
  struct Case {
    const char *Text;
    const char *Message;
  };
  const Case cases[] = {
      {"1.2.3.x", "'x' is not a valid integer value"},
      {"1.2.3.", "'' is not a valid integer value"}, // a dot at the end: empty part
      {"1..2.3", "'' is not a valid integer value"}, // two dots in a row
      {"1.2.3.0x1F", "'0x1F' is not a valid integer value"},
      {"1.2.3.4294967296", "'4294967296' is not a valid integer value"},
      {"1.2.3.+", "'+' is not a valid integer value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      VersionNumber(QString::fromUtf8(c.Text));
      ADD_FAILURE() << "no error";
    } catch (const EConvertError &error) {
      // The text quotes only the offending part, not the whole version.
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
}

TEST(CompareVersions, FileVersionMustBeNewerAndProductVersionMakesItMajor) {
  struct Case {
    const char *RemoteFile;
    const char *RemoteProduct;
    int Result;
    const char *Message;
  };
  const Case cases[] = {
      {"1.13.12.25", "1.0.0.2", 1, "Minor update 1.13.12.25 available"},
      {"1.14.0.0", "1.0.0.3", 2, "Major update 1.14.0.0 available"},
      {"1.13.12.24", "1.0.0.3", 0, "No update available"},
      {"1.13.12.23", "2.0.0.0", 0, "No update available"},
      {"", "", 0, "No update available"}, // no values: both pack to -1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.RemoteFile);
    const int result = CompareVersions("1.13.12.24", "1.0.0.2", c.RemoteFile, c.RemoteProduct);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(UpdateMessage(result, c.RemoteFile), c.Message);
  }
  // -1 stands for a failed check, which has no message even when a version is passed.
  EXPECT_EQ(UpdateMessage(-1, "1.2.3.4"), "");
  // A malformed remote version is passed on as an error and not counted as "no update".
  EXPECT_THROW(CompareVersions("1.13.12.24", "1.0.0.2", "1.13.12.x", "1.0.0.2"), EConvertError);
}

// Parts above 255 compare as they stand instead of running into the next part up.
TEST(CompareVersions, PartsAbove255DoNotRunIntoEachOther) {
  struct Case {
    const char *OwnFile;
    const char *RemoteFile;
    int Result;
  };
  const Case cases[] = {
      {"1.0.256.0", "1.1.0.0", 1},           // packed, the two are the same
      {"1.13.12.24", "1.12.300.0", 0},       // packed, 1.13.44.0
      {"1.13.12.24", "1.13.11.300", 0},      // packed, 1.13.12.44
      {"1.13.12.24", "0.0.0.2147483647", 0}, // packed, 127.255.255.255
      {"1.0.0.300", "1.0.0.301", 1},
      {"1.0.0.0", "1.0.0", 0}, // a version without four parts is older than any
      {"?.?", "1.0.0.0", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.RemoteFile);
    EXPECT_EQ(CompareVersions(c.OwnFile, "1.0.0.0", c.RemoteFile, "1.0.0.0"), c.Result);
  }
  EXPECT_EQ(CompareVersions("1.0.0.0", "1.0.0.256", "1.0.0.1", "1.0.1.0"), 2);
  EXPECT_EQ(CompareVersions("1.0.0.0", "1.0.1.0", "1.0.0.1", "1.0.0.256"), 1);
}

// A section runs from its header to the next header, across blank lines, and values outside it are
// not seen.
TEST(VersionFile, SectionsAndValues) {
  struct Case {
    const char *What;
    const char *File;
    const char *FileVersion; // nullptr: no such line in the section
    const char *ProductVersion;
  };
  const Case cases[] = {
      {"plain", "[version]\nFileVersion=1.2.3.4\nProductVersion=5.6.7.8\n", "1.2.3.4", "5.6.7.8"},
      {"capital V, CR LF, values in any order",
       "; maker's notes\r\n[Version]\r\nProductVersion=5.6.7.8\r\nFileVersion=1.2.3.4\r\n",
       "1.2.3.4", "5.6.7.8"},
      {"values in a section in front", "[old]\nFileVersion=9.9.9.9\n[version]\nother=1\n", nullptr,
       nullptr},
      {"blank line before the next section",
       "[version]\nFileVersion=1.2.3.4\nProductVersion=5.6.7.8\n\n[news]\nFileVersion=0.0.0.1\n",
       "1.2.3.4", "5.6.7.8"},
      {"a line with ']' inside is no header",
       "[version]\n[a]b]\nFileVersion=1.2.3.4\n[next]\nProductVersion=5.6.7.8\n", "1.2.3.4",
       nullptr},
      {"header with blanks around it is not found", " [version]\nFileVersion=1.2.3.4\n", nullptr,
       nullptr},
      {"first of two lines wins; names ignore letter case",
       "[version]\nfileversion=1.2.3.4\nFILEVERSION=4.3.2.1\n", "1.2.3.4", nullptr},
      {"values are not trimmed, names must match exactly",
       "[version]\nFileVersion= 1.2.3.4\nProductVersion =5.6.7.8\n", " 1.2.3.4", nullptr},
      {"old Mac line ends", "[version]\rFileVersion=1.2.3.4\rProductVersion=5.6.7.8", "1.2.3.4",
       "5.6.7.8"},
      {"no version section", "FileVersion=1.2.3.4\n", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const QStringList section = SelectSection(Lines(c.File), "version");
    // Qt treats a null and an empty QString as equal, so a nullptr in the table matches a missing
    // line and an empty value alike.
    const auto expect = [&](const char *name, const char *value) {
      const QString got = ReadValue(section, name);
      EXPECT_EQ(got, value ? QString::fromUtf8(value) : QString()) << name;
    };
    expect("FileVersion", c.FileVersion);
    expect("ProductVersion", c.ProductVersion);
    // The section keeps its header as the first line in the file's own spelling, hence toLower. A
    // file without the section gives an empty list, on which first() must not be called.
    if (!section.isEmpty()) {
      EXPECT_EQ(section.first().toLower(), "[version]");
    }
  }
}

// CR LF, LF and a lone CR each count as one break. In "a\r\r\nb" the first CR ends the "a" and the
// CR LF after it ends an empty line.
TEST(VersionFile, SplitLinesKeepsEmptyLinesAndDropsOnlyTheLastBreak) {
  EXPECT_EQ(SplitLines("a\r\nb\n\nc\rd\n"), QStringList({"a", "b", "", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\r\nb"), QStringList({"a", "", "b"}));
  EXPECT_EQ(SplitLines(""), QStringList());
}

// The "0" read without a fetch has too few parts to be a version, so it ranks as older than the
// installed one and the comparison gives 0.
TEST(VersionFile, UnfetchedCheckerReadsZeroAndFindsNoUpdate) {
  THttp http;
  EXPECT_FALSE(http.Valid());
  EXPECT_EQ(http.ReadValue("FileVersion"), "0");
  http.SelectSection("version");
  EXPECT_EQ(http.Section(), "");
  EXPECT_EQ(http.CompareVersions("1.13.12.24", "1.0.0.2"), 0);
}

// The scheme is added only when the host comes without one, which lets the tests reach their local
// server over plain HTTP.
TEST(UpdateTexts, UrlAndUserAgent) {
  // The maker's site is asked over https; a host given with its scheme (a test's own
  // server) keeps it.
  EXPECT_EQ(VersionFileUrl("www.quendal.example"),
            "https://www.quendal.example/net/Vorlix774275/Vorlixversion.TXT");
  EXPECT_EQ(VersionFileUrl("http://127.0.0.1:8080"),
            "http://127.0.0.1:8080/net/Vorlix774275/Vorlixversion.TXT");
  EXPECT_EQ(UpdateUserAgent("1.13.12.24"), "Vorlix version check 1.13.12.24");
}

// Day 0 is 30 December 1899. For 1 March 1900 that makes 2 days to New Year, 31 for January and 28
// for February, 61 in all, as 1900 was no leap year.
TEST(DayNumber, WholeDaysSinceTheEndOf1899) {
  struct Case {
    QDate Date;
    QTime Time;
    std::int64_t Day;
  };
  const Case cases[] = {
      {QDate(2024, 1, 1), QTime(0, 0), 45292},
      {QDate(2024, 1, 1), QTime(23, 59, 59), 45292}, // the fraction of the day is dropped
      {QDate(1899, 12, 30), QTime(12, 0), 0},
      {QDate(1900, 3, 1), QTime(0, 0), 61},
      {QDate(2000, 2, 29), QTime(6, 0), 36585},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Date.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(DayNumber(QDateTime(c.Date, c.Time)), c.Day);
  }
}

// The clock is passed in as a function, so a fixed moment can stand in for the real time. The
// clock of a default TEnvironment gives the current date.
TEST(DayNumber, TheCheckReadsTheClockItIsGiven) {
  EXPECT_EQ(CurrentDayText([] { return QDateTime(QDate(2024, 1, 1), QTime(10, 30)); }), "45292");
  const TEnvironment system;
  EXPECT_EQ(system.Clock().date(), QDate::currentDate());
  // 45292 is 1 January 2024, so the machine's clock has to be set later than that.
  EXPECT_GT(CurrentDayText(system.Clock).toLongLong(), 45292);
}

// Text order agrees with number order only while both have the same number of digits, as day
// numbers from 10000 to 99999 do. "9" against "10000" shows the difference: the first characters
// decide, and '9' is greater than '1'.
TEST(DayIsLater, ComparesAsTextCharacterByCharacter) {
  struct Case {
    const char *Current;
    const char *Stored;
    bool Later;
  };
  const Case cases[] = {
      {"45292", "10000", true},  // first start: the default is older
      {"45292", "45292", false}, // second activation the same day
      {"45291", "45292", false}, // clock set back
      {"45293", "45292", true},
      {"45292", "4529", true}, // the start of a longer text is the smaller
      {"9", "10000", true},    // text, not number
      {"", "10000", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Current) + " vs " + c.Stored);
    EXPECT_EQ(DayIsLater(c.Current, c.Stored), c.Later);
  }
}
