// FLAC, MP3 and APE sources converted end to end by vorlix-cli with the real tools: the
// tags that ffprobe reads back from the MP4 files are the sources' tags, and a combined run
// makes one chapter per source, titled from it.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "SourceTesting.h"
#include "TempDir.h"

namespace {

using Tags = std::map<std::string, std::string>;

// A failed probe does not stop the test: the exit code is an EXPECT, and output that isn't JSON
// parses to an empty object, so the caller's comparison fails with nothing in it. "-v error"
// silences ffprobe's banner, which is no JSON.
QJsonObject Probe(const std::string &file) {
  const ProgramResult probe = RunProgram({"ffprobe", "-v", "error", "-show_chapters",
                                          "-show_entries", "format_tags", "-of", "json", file});
  EXPECT_EQ(probe.ExitCode, 0) << probe.Output;
  return QJsonDocument::fromJson(QByteArray::fromStdString(probe.Output)).object();
}

// Keeps seven keys and drops the rest, so entries the container adds on its own do not upset an
// exact comparison. A key the file lacks stays out of the map instead of becoming an empty string,
// so a lost tag shows up as a difference.
Tags TagsOf(const QJsonObject &probe) {
  Tags tags;
  const QJsonObject format = probe["format"].toObject()["tags"].toObject();
  for (const char *key : {"title", "artist", "album", "track", "comment", "genre", "date"})
    if (format.contains(key))
      tags[key] = format[key].toString().toStdString();
  return tags;
}

// gtest builds a new fixture for each test, so each has its own dir_ and tone. The makers encode
// that tone into dir_ and return the full path; their failures are not fatal, which is why the
// tests ask HasFailure() before they convert.
class Convert : public ::testing::Test {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at the first tool not found, and gtest then leaves out the
    // test body too.
    for (const char *tool : {"vorlix-cli", "flac.exe", "metaflac.exe", "lame.exe", "mac.exe",
                             "neroAacEnc.exe", "neroAacTag.exe"})
      if (!QFile::exists(QStringLiteral(VORLIX_BIN_DIR "/") + tool))
        GTEST_SKIP() << tool << " is not in " VORLIX_BIN_DIR;
    // The expected lengths further down rest on these 1.5 seconds: about 1.5 for a chapter, about
    // 0.75 for the halved MP3.
    MakeTone(dir_.file("tone.wav"), 1.5);
  }
  // Each tag becomes one "-T NAME=value" argument. A field name cannot hold "=", so the first one
  // ends it and a value such as "a=b ü" comes through whole.
  std::string Flac(const std::string &name, const Tags &tags) {
    std::vector<std::string> argv = {"flac", "--silent", "-f"};
    for (const auto &[key, value] : tags)
      argv.insert(argv.end(), {"-T", key + "=" + value});
    argv.insert(argv.end(), {dir_.file("tone.wav"), "-o", dir_.file(name)});
    MustRun(argv);
    return dir_.file(name);
  }
  // The tag options go in before the two file names, which lame takes last, input first. The fixed
  // 128 kbps at 44.1 kHz gives frames of about 418 bytes, on which the cut in the last test
  // relies.
  std::string Mp3(const std::string &name, const std::vector<std::string> &tagOptions) {
    std::vector<std::string> argv = {"lame", "--quiet", "-b", "128", "--resample", "44.1"};
    argv.insert(argv.end(), tagOptions.begin(), tagOptions.end());
    argv.insert(argv.end(), {dir_.file("tone.wav"), dir_.file(name)});
    MustRun(argv);
    return dir_.file(name);
  }
  // jmac compresses to a separate ".plain" file, and the tag is then appended behind its audio;
  // without items the copy carries no tag at all. A failure is recorded with ADD_FAILURE because
  // gtest's fatal macros cannot be used in a function that returns a value.
  std::string Ape(const std::string &name, const Tags &items) {
    const std::string plain = dir_.file(name + ".plain");
    const ProgramResult jmac = RunProgram({"jmac", "c2", dir_.file("tone.wav"), plain});
    if (jmac.ExitCode != 0)
      ADD_FAILURE() << "jmac: " << jmac.Output;
    WriteTextFile(dir_.file(name),
                  ReadTextFile(plain) +
                      (items.empty() ? std::string() : ApeTag({items.begin(), items.end()})));
    return dir_.file(name);
  }
  // Leaves the exit code to the caller, since some tests expect 1.
  ProgramResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), VORLIX_BIN_DIR "/vorlix-cli");
    return RunProgram(args);
  }
  TempDir dir_;
};

// Each format names its fields its own way, and all must arrive under ffprobe's names: FLAC's
// DATE, lame's --ty and APE's Year all come back as "date".
TEST_F(Convert, TagsReachTheMp4FilesNonAsciiIncluded) {
  const std::string flac = Flac("one.flac", {{"TITLE", "Ünïcödé “Tïtle”"},
                                             {"ARTIST", "Ærøskøbing Ωmega 日本 😀"},
                                             {"ALBUM", "Ålbum"},
                                             {"TRACKNUMBER", "7"},
                                             {"COMMENT", "a=b ü"},
                                             {"GENRE", "Klassik"},
                                             {"DATE", "2001"}});
  const std::string mp3 =
      Mp3("two.mp3", {"--tt", "Mp3 Tïtle ß", "--ta", "Björk", "--tl", "Homogénic", "--tn", "3",
                      "--tc", "Kommentar ä", "--tg", "Rock", "--ty", "1997"});
  const std::string ape = Ape("three.ape", {{"Title", "Ape Tïtle 日本"},
                                            {"Artist", "Sigur Rós"},
                                            {"Album", "Ágætis"},
                                            {"Track", "4"},
                                            {"Comment", "ëë"},
                                            {"Genre", "Post-Rock"},
                                            {"Year", "1999"}});
  ASSERT_FALSE(HasFailure());
  // With --separate, -o names a folder, and each result takes its source's base name: one.flac
  // becomes one.m4a.
  const ProgramResult run = Cli({"--separate", "--type", "m4a", "-o", dir_.path(), flac, mp3, ape});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;

  EXPECT_EQ(TagsOf(Probe(dir_.file("one.m4a"))), (Tags{{"title", "Ünïcödé “Tïtle”"},
                                                       {"artist", "Ærøskøbing Ωmega 日本 😀"},
                                                       {"album", "Ålbum"},
                                                       {"track", "7"},
                                                       {"comment", "a=b ü"},
                                                       {"genre", "Klassik"},
                                                       {"date", "2001"}}));
  EXPECT_EQ(TagsOf(Probe(dir_.file("two.m4a"))), (Tags{{"title", "Mp3 Tïtle ß"},
                                                       {"artist", "Björk"},
                                                       {"album", "Homogénic"},
                                                       {"track", "3"},
                                                       {"comment", "Kommentar ä"},
                                                       {"genre", "Rock"},
                                                       {"date", "1997"}}));
  EXPECT_EQ(TagsOf(Probe(dir_.file("three.m4a"))), (Tags{{"title", "Ape Tïtle 日本"},
                                                         {"artist", "Sigur Rós"},
                                                         {"album", "Ágætis"},
                                                         {"track", "4"},
                                                         {"comment", "ëë"},
                                                         {"genre", "Post-Rock"},
                                                         {"date", "1999"}}));
}

TEST_F(Convert, FailingDecodersReportTheirRowsAndTheRunGoesOn) {
  const std::string whole = Flac("whole.flac", {{"TITLE", "Whole"}});
  const std::string cut = dir_.file("cut.flac");
  // The first 3000 bytes still begin as a FLAC file does, but the stream breaks off before its
  // end.
  WriteTextFile(cut, ReadTextFile(whole).substr(0, 3000));
  const std::string words = dir_.file("words.mp3");
  WriteTextFile(words, "These are words, not audio frames.\n" + std::string(200, 'x'));
  const std::string good = Mp3("good.mp3", {"--tt", "Good"});
  ASSERT_FALSE(HasFailure());
  // The two bad sources stand before the good one, so good.m4a shows that the run carried on past
  // both.
  const ProgramResult run =
      Cli({"--separate", "--type", "m4a", "-o", dir_.path(), cut, words, good});
  // One failed source is enough for exit code 1, even though another was converted.
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  // The decoders' own rows, as the terminal showed them, reach the report.
  EXPECT_NE(run.Output.find("cut.flac: ERROR"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("is not an MP3 file"), std::string::npos) << run.Output;
  EXPECT_EQ(TagsOf(Probe(dir_.file("good.m4a")))["title"], "Good");
  EXPECT_FALSE(QFile::exists(dir_.qfile("cut.m4a")));
  EXPECT_FALSE(QFile::exists(dir_.qfile("words.m4a")));

  // Quiet, each failure is still said when it happens, by its most telling row: flac's ERROR
  // row, not its banner or the state it ended in; the MP3 decoder's error row.
  const ProgramResult quiet =
      Cli({"-q", "--separate", "--type", "m4a", "-o", dir_.file("again"), cut, words});
  EXPECT_EQ(quiet.ExitCode, 1) << quiet.Output;
  for (const std::string &source : {cut, words}) {
    // flac's row names the file without its folder and is matched only up to "decoding"; the MP3
    // row carries the full path and is matched to its line end, so nothing may follow it.
    const std::string reason = source == cut
                                   ? "decoding failed: cut.flac: ERROR while decoding"
                                   : "decoding failed: Error: \"" + words +
                                         "\" is not an MP3 file: it holds no MPEG audio frames\n";
    // When it happens, and again in the list at the end.
    EXPECT_NE(quiet.Output.find("vorlix-cli: " + source + ": " + reason), std::string::npos)
        << quiet.Output;
    // The line break and two-space indent mark the entry in the closing list, so the message
    // printed at the time of failure cannot satisfy this search.
    EXPECT_NE(quiet.Output.find("\n  " + source + ": " + reason), std::string::npos)
        << quiet.Output;
  }
  EXPECT_EQ(quiet.Output.find("Copyright"), std::string::npos) << quiet.Output;
  EXPECT_EQ(quiet.Output.find("state ="), std::string::npos) << quiet.Output;
}

TEST_F(Convert, FourKindsMakeOneFileWithAChapterEach) {
  const std::string flac = Flac("a.flac", {{"TITLE", "Erste Säule"}});
  const std::string mp3 = Mp3("b.mp3", {"--tt", "Second Ωne"});
  const std::string ape = Ape("c.ape", {{"Title", "Third ëë"}});
  // A WAV file given no tags, so its chapter title must come from the file name without the
  // extension; hence the copy under a telling, non-ASCII name.
  const std::string wav = dir_.file("Fourth Wävé.wav");
  WriteTextFile(wav, ReadTextFile(dir_.file("tone.wav")));
  ASSERT_FALSE(HasFailure());
  const ProgramResult run = Cli({"--type", "m4a", "-o", dir_.file("all.m4a"), flac, mp3, ape, wav});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;

  const QJsonArray chapters = Probe(dir_.file("all.m4a"))["chapters"].toArray();
  // Fatal, because the loop uses the chapter's index in titles, and a fifth chapter would read
  // past its end.
  ASSERT_EQ(chapters.size(), 4) << run.Output;
  const std::vector<std::string> titles = {"Erste Säule", "Second Ωne", "Third ëë", "Fourth Wävé"};
  double previousEnd = 0;
  for (qsizetype i = 0; i < chapters.size(); ++i) {
    const QJsonObject chapter = chapters[i].toObject();
    EXPECT_EQ(chapter["tags"].toObject()["title"].toString().toStdString(),
              titles[static_cast<std::size_t>(i)]);
    const double start = chapter["start_time"].toString().toDouble();
    const double end = chapter["end_time"].toString().toDouble();
    // Compared with the end just read, not with a multiple of 1.5, so small differences in length
    // do not add up over the chapters. The first must start at 0.
    EXPECT_NEAR(start, previousEnd, 0.01);
    // Each source is about 1.5 seconds; the MP3 decoder may add a frame of padding.
    EXPECT_NEAR(end - start, 1.5, 0.1) << "chapter " << i;
    previousEnd = end;
  }
}

// An MP3 cut to half is no success: refused with its reason, or with --allow-short converted
// as far as it goes with a warning; ffprobe reads the length of what was saved.
TEST_F(Convert, AnMp3CutShortIsRefusedUnlessAllowed) {
  const std::string whole = ReadTextFile(Mp3("whole.mp3", {}));
  // Half of a row of equal frames falls near a frame boundary or mid-frame. The extra 100 bytes
  // put the cut some 100 or 309 bytes into a frame of about 418, inside it either way.
  WriteTextFile(dir_.file("cut.mp3"), whole.substr(0, whole.size() / 2 + 100));
  const std::string cut = dir_.file("cut.mp3"), out = dir_.file("cut.m4a");
  const ProgramResult refused = Cli({"-o", out, cut});
  EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
  EXPECT_NE(refused.Output.find("cut.mp3 is cut short: it ends inside an MP3 frame."),
            std::string::npos)
      << refused.Output;
  // Must come before the second run, which writes to the same path.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
  const ProgramResult allowed = Cli({"--allow-short", "-o", out, cut});
  ASSERT_EQ(allowed.ExitCode, 0) << allowed.Output;
  EXPECT_NE(allowed.Output.find("cut.mp3 is cut short: it ends inside an MP3 frame. It was "
                                "converted as far as it goes, as asked."),
            std::string::npos)
      << allowed.Output;
  // "csv=p=0" prints the bare number without a section name, as std::stod needs.
  const ProgramResult length = RunProgram(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out});
  // Half of 1.5 seconds. The 100 extra bytes add only about 6 ms at 16000 bytes a second, well
  // within the tolerance.
  EXPECT_NEAR(std::stod(length.Output), 0.75, 0.1) << length.Output;
}

} // namespace
