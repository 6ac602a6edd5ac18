// Cue sheets through vorlix-cli with the real tools: an album image (or a file per track)
// converted as its tracks, the sheet beside it or inside it, read back by ffprobe and TagLib.
#include "ApeTagBytes.h"
#include "CaseName.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "ToolTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <sstream>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
const std::string Cli = BuiltProgram("vorlix-cli");

// 20 seconds at 44.1 kHz, 1500 frames of the sheet; the tracks start at 00:00:00, 00:07:33
// and 00:12:10, track 2's pregap (INDEX 00 00:06:00) belonging to track 1.
constexpr int64_t ImageSamples = 882000;
constexpr int64_t Second = 7 * 44100 + 33 * 588, Third = 12 * 44100 + 10 * 588;
const std::vector<int64_t> TrackSamples = {Second, Third - Second, ImageSamples - Third};

std::string AlbumSheet(const std::string &file, const std::string &first,
                       const std::string &performer) {
  return "REM GENRE Rock\r\nREM DATE 1999\r\nREM COMMENT \"From the sheet\"\r\n"
         "REM DISCNUMBER 1\r\nREM TOTALDISCS 2\r\nPERFORMER \"" +
         performer +
         "\"\r\nSONGWRITER \"Writer\"\r\nTITLE \"Best Of\"\r\n"
         "FILE \"" +
         file + "\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"" + first +
         "\"\r\n    INDEX 01 00:00:00\r\n"
         "  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    PERFORMER \"Guest\"\r\n"
         "    INDEX 00 00:06:00\r\n    INDEX 01 00:07:33\r\n"
         "  TRACK 03 AUDIO\r\n    INDEX 01 00:12:10\r\n";
}

// UTF-8 text as UTF-16 little-endian bytes after their mark.
std::string Utf16(const std::string &text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : QString::fromStdString(text).toStdU16String())
    bytes += {char(unit & 0xFF), char(unit >> 8)};
  return bytes;
}

// The image as a file of the kind its extension names, made from an exact WAV.
void MakeImage(const std::string &path, int64_t samples) {
  const std::string ext = fs::path(path).extension();
  const std::string wav = ext == ".wav" ? path : path + ".src.wav";
  MakeWav(wav, 44100, 2, samples);
  if (ext == ".flac")
    MustRun({"flac", "-s", "-f", wav, "-o", path});
  else if (ext == ".ape")
    MustRun({"jmac", "c2", wav, path});
  else if (ext == ".mp3")
    MustRun({"lame", "--quiet", wav, path});
  if (wav != path)
    fs::remove(wav);
}

// The chapters' starts in samples and their titles.
std::vector<std::pair<int64_t, std::string>> Chapters(const std::string &path) {
  const ProgramResult r =
      RunProgram({"ffprobe", "-v", "error", "-show_chapters", "-of", "json", "-i", path});
  std::vector<std::pair<int64_t, std::string>> chapters;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object();
  for (const auto &c : json["chapters"].toArray()) {
    const QJsonObject chapter = c.toObject();
    chapters.push_back({chapter["start"].toInteger(),
                        chapter["tags"].toObject()["title"].toString().toStdString()});
  }
  return chapters;
}

class CueSheetEndToEnd : public testing::Test {
protected:
  void SetUp() override {
    if (access(Cli.c_str(), X_OK) != 0)
      GTEST_SKIP() << "vorlix-cli is not built";
    fs::create_directory(tmp_);
    fs::create_directory(out_);
  }
  void TearDown() override { EXPECT_EQ(TempWavs(tmp_), std::vector<std::string>{}); }

  ProgramResult RunCli(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {Cli, "--jobs", "4"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  // The separate files in out_, by name, each with its sample count.
  std::map<std::string, int64_t> Outputs() {
    std::map<std::string, int64_t> lengths;
    for (const std::string &name : FolderEntries(out_))
      lengths[name] = AudioDurationTs(Probe(out_ + "/" + name));
    return lengths;
  }

  TempDir dir_;
  const std::string tmp_ = dir_.file("tmp"), out_ = dir_.file("out");
  ScopedEnv tmpdir_{"TMPDIR", tmp_};
};

struct SheetCase {
  const char *Name;
  const char *Image;     // the file on disk
  const char *Named;     // the file as the sheet names it
  std::string Sheet;     // the sheet's bytes
  const char *First;     // track 1's title as read
  const char *Performer; // the disc's performer as read
};

class CueSheetCases : public CueSheetEndToEnd, public testing::WithParamInterface<SheetCase> {};

// Each AUDIO track becomes a file named by its title (else the image's name and its number),
// the counts adding up to the image's, the sheet's tags on each.
TEST_P(CueSheetCases, SeparateGivesAFilePerTrackOfTheExactLengthWithTheSheetsTags) {
  const SheetCase &c = GetParam();
  MakeImage(dir_.file(c.Image), ImageSamples);
  WriteTextFile(dir_.file("Album.cue"), c.Sheet);
  const ProgramResult r =
      RunCli({"--separate", "--type", "m4a", "-o", out_, dir_.file("Album.cue")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // A track that is not audio is left out, and the user hears of it.
  EXPECT_EQ(r.Output.find("TRACK 04 MODE1/2352 is not audio and is left out") != std::string::npos,
            c.Sheet.find("MODE1") != std::string::npos)
      << r.Output;
  const std::string first = std::string("01 ") + c.First + ".m4a";
  const std::map<std::string, int64_t> expected = {{first, TrackSamples[0]},
                                                   {"02 Second.m4a", TrackSamples[1]},
                                                   {"Album 03.m4a", TrackSamples[2]}};
  EXPECT_EQ(Outputs(), expected);

  const QJsonObject second = Probe(out_ + "/02 Second.m4a");
  EXPECT_EQ(FormatTag(second, "title"), "Second");
  EXPECT_EQ(FormatTag(second, "artist"), "Guest");
  EXPECT_EQ(FormatTag(second, "album_artist"), c.Performer);
  EXPECT_EQ(FormatTag(second, "album"), "Best Of");
  EXPECT_EQ(FormatTag(second, "composer"), "Writer");
  EXPECT_EQ(FormatTag(second, "date"), "1999");
  EXPECT_EQ(FormatTag(second, "genre"), "Rock");
  EXPECT_EQ(FormatTag(second, "comment"), "From the sheet");
  EXPECT_EQ(FormatTag(second, "track"), "2/3");
  EXPECT_EQ(FormatTag(second, "disc"), "1/2");
  const Mp4Tags firstTags = TagLibTags(out_ + "/" + first);
  EXPECT_EQ(firstTags.at("\xC2\xA9nam"), c.First);
  EXPECT_EQ(firstTags.at("\xC2\xA9"
                         "ART"),
            c.Performer);
  EXPECT_EQ(firstTags.at("trkn"), "1/3");
  EXPECT_EQ(firstTags.at("disk"), "1/2");
  EXPECT_EQ(TagLibTags(out_ + "/Album 03.m4a").at("\xC2\xA9nam"), "Album 03");
  for (const auto &[name, samples] : expected)
    EXPECT_EQ(TagLibGaplessSamples(out_ + "/" + name), samples) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, CueSheetCases,
    testing::Values(
        // Written for the WAV the FLAC was packed from, with a mark, and a data track.
        SheetCase{"utf8_with_mark_for_a_renamed_image", "Album.flac", "Album.wav",
                  "\xEF\xBB\xBF" + AlbumSheet("Album.wav", "Ünïcødé", "Bände") +
                      "FILE \"data.bin\" BINARY\r\n  TRACK 04 MODE1/2352\r\n"
                      "    INDEX 01 00:00:00\r\n",
                  "Ünïcødé", "Bände"},
        SheetCase{"utf16_with_mark", "Album.flac", "Album.flac",
                  Utf16(AlbumSheet("Album.flac", "Ωμέγα", "Bände")), "Ωμέγα", "Bände"},
        SheetCase{"windows_1252", "Album.wav", "Album.wav",
                  AlbumSheet("Album.wav", "Caf\xE9", "Beyonc\xE9"), "Café", "Beyoncé"},
        // The word after the name says WAVE; the content says APE.
        SheetCase{"ape_image", "Album.ape", "Album.ape", AlbumSheet("Album.ape", "One", "Band"),
                  "One", "Band"}),
    NamedRow());

// One image, one encoding without a cut: the stream of the image converted whole, with a
// chapter per track titled by the track, and no track number on the combined file.
TEST_F(CueSheetEndToEnd, CombinedIsTheWholeImageWithAChapterPerTrack) {
  MakeImage(dir_.file("Album.flac"), ImageSamples);
  WriteTextFile(dir_.file("Album.cue"), AlbumSheet("Album.flac", "First", "Band"));
  ProgramResult r = RunCli({"-q", "-o", out_ + "/tracks.m4a", dir_.file("Album.cue")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  r = RunCli({"-q", "--no-title-from-name", "-o", out_ + "/whole.m4a", dir_.file("Album.flac")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  const std::string tracks = out_ + "/tracks.m4a";
  EXPECT_EQ(AudioDurationTs(Probe(tracks)), ImageSamples);
  EXPECT_EQ(TagLibGaplessSamples(tracks), ImageSamples);
  EXPECT_EQ(AudioPackets(tracks), AudioPackets(out_ + "/whole.m4a"));
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {0, "First"}, {Second, "Second"}, {Third, "Album 03"}};
  EXPECT_EQ(Chapters(tracks), expected);
  const Mp4Tags tags = TagLibTags(tracks);
  EXPECT_EQ(tags.at("\xC2\xA9"
                    "alb"),
            "Best Of");
  EXPECT_EQ(tags.count("trkn"), 0u);
}

struct RunCase {
  const char *Name;
  std::vector<std::string> Options;
  std::size_t Encodings;
};

class CueSheetDecodedOnce : public CueSheetEndToEnd, public testing::WithParamInterface<RunCase> {};

// The image is decoded once for all its tracks, whatever runs side by side, and every
// encoding reads its track's range of that one temporary file, which is gone afterwards.
TEST_P(CueSheetDecodedOnce, EveryTrackIsARangeOfOneDecoding) {
  const RunCase &c = GetParam();
  const std::string bin = dir_.file("bin"), log = dir_.file("tools.log");
  fs::create_directory(bin);
  fs::copy_file(Cli, bin + "/vorlix-cli");
  fs::create_symlink(BuiltProgram("neroAacTag.exe"), bin + "/neroAacTag.exe");
  // Each tool writes its arguments, one a line, then runs as itself.
  for (const auto &[name, real] : {std::pair<std::string, std::string>{"flac.exe", "/usr/bin/flac"},
                                   {"neroAacEnc.exe", BuiltProgram("neroAacEnc.exe")}}) {
    WriteTextFile(bin + "/" + name, "#!/bin/sh\nprintf '%s ' " + name + " \"$@\" >> '" + log +
                                        "'\necho >> '" + log + "'\nexec '" + real + "' \"$@\"\n");
    fs::permissions(bin + "/" + name, fs::perms::owner_all);
  }
  MakeImage(dir_.file("Album.flac"), ImageSamples);
  WriteTextFile(dir_.file("Album.cue"), AlbumSheet("Album.flac", "First", "Band"));
  std::vector<std::string> argv = {bin + "/vorlix-cli", "-q", "-o", out_ + "/"};
  argv.insert(argv.end(), c.Options.begin(), c.Options.end());
  argv.push_back(dir_.file("Album.cue"));
  const ProgramResult r = RunProgram(argv);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  std::vector<std::string> decodings, encodings;
  std::istringstream rows(ReadTextFile(log));
  for (std::string row; std::getline(rows, row);)
    (row.rfind("flac.exe ", 0) == 0 ? decodings : encodings).push_back(row);
  ASSERT_EQ(decodings.size(), 1u) << ReadTextFile(log);
  ASSERT_EQ(encodings.size(), c.Encodings) << ReadTextFile(log);
  const std::size_t at = decodings[0].find(" -o ") + 4;
  const std::string wav = decodings[0].substr(at, decodings[0].find(' ', at) - at);
  std::string ranges;
  for (const std::string &row : encodings)
    for (std::size_t from = row.find(" -if "); from != std::string::npos;
         from = row.find(" -if ", from + 1)) {
      EXPECT_EQ(row.substr(from + 5, wav.size()), wav) << row;
      const std::size_t end = row.find(" -if ", from + 1);
      ranges +=
          row.substr(from + 5 + wav.size(),
                     (end == std::string::npos ? row.find(" -of ") : end) - from - 5 - wav.size());
    }
  // The three ranges, in whatever order the encoders started.
  for (const std::string &range :
       {" -to " + std::to_string(Second),
        " -from " + std::to_string(Second) + " -to " + std::to_string(Third),
        " -from " + std::to_string(Third)})
    EXPECT_NE(ranges.find(range), std::string::npos) << ranges;
  EXPECT_FALSE(fs::exists(wav));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CueSheetDecodedOnce,
    testing::Values(RunCase{"combined", {"--jobs", "1"}, 1},
                    RunCase{"separate_one_at_a_time", {"--separate", "--jobs", "1"}, 3},
                    RunCase{"separate_side_by_side", {"--separate", "--jobs", "3"}, 3}),
    NamedRow());

// What the sheet lacks comes from the image: its artist, genre and cover on every track; the
// image's own title is the album's, never a track's.
TEST_F(CueSheetEndToEnd, TheImagesTagsAndCoverFillWhatTheSheetLacks) {
  const std::string image = dir_.file("Album.flac"), cover = dir_.file("cover.png");
  MakeImage(image, ImageSamples);
  MustRun(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1", cover});
  MustRun({"metaflac", "--set-tag=TITLE=Whole Image", "--set-tag=ARTIST=Image Artist",
           "--set-tag=GENRE=Jazz", "--set-tag=ALBUM=Image Album", "--import-picture-from=" + cover,
           image});
  WriteTextFile(dir_.file("Album.cue"),
                "TITLE \"Sheet Album\"\nFILE \"Album.flac\" WAVE\n"
                "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
                "    INDEX 01 00:10:00\n");
  const ProgramResult r =
      RunCli({"--separate", "-q", "--no-title-from-name", "-o", out_, dir_.file("Album.cue")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  ASSERT_EQ(FolderEntries(out_), (std::set<std::string>{"Album 01.mp4", "02 Two.mp4"}));
  const std::string png = ReadTextFile(cover);
  for (const char *name : {"Album 01.mp4", "02 Two.mp4"}) {
    SCOPED_TRACE(name);
    const Mp4Tags tags = TagLibTags(out_ + "/" + name);
    EXPECT_EQ(tags.at("\xC2\xA9"
                      "ART"),
              "Image Artist");
    EXPECT_EQ(tags.at("\xC2\xA9"
                      "gen"),
              "Jazz");
    EXPECT_EQ(tags.at("\xC2\xA9"
                      "alb"),
              "Sheet Album");
    EXPECT_EQ(tags.at("covr"), png);
    if (const std::string shown = ExiftoolCover(out_ + "/" + name); !shown.empty()) {
      EXPECT_EQ(shown, png) << "as exiftool reads it";
    }
  }
  EXPECT_EQ(TagLibTags(out_ + "/02 Two.mp4").at("\xC2\xA9nam"), "Two");
  EXPECT_EQ(TagLibTags(out_ + "/Album 01.mp4").count("\xC2\xA9nam"), 0u);
  EXPECT_EQ(FormatTag(Probe(out_ + "/Album 01.mp4"), "artist"), "Image Artist");
}

// Side by side, a second image is decoded while the first is, though the first image's other
// tracks wait for it: each decoder here holds off until the other has started.
TEST_F(CueSheetEndToEnd, TwoImagesOfACombinedRunAreDecodedSideBySide) {
  const std::string bin = dir_.file("bin"), log = dir_.file("flac.log");
  fs::create_directory(bin);
  fs::copy_file(Cli, bin + "/vorlix-cli");
  for (const char *tool : {"neroAacEnc.exe", "neroAacTag.exe"})
    fs::create_symlink(BuiltProgram(tool), bin + "/" + tool);
  WriteTextFile(bin + "/flac.exe", "#!/bin/sh\necho start >> '" + log +
                                       "'\ni=0\n"
                                       "while [ $(grep -c start '" +
                                       log +
                                       "') -lt 2 ] && [ $i -lt 600 ]; do\n"
                                       "  sleep 0.1; i=$((i+1))\ndone\n"
                                       "[ $(grep -c start '" +
                                       log + "') -lt 2 ] && echo alone >> '" + log +
                                       "'\n"
                                       "exec /usr/bin/flac \"$@\"\n");
  fs::permissions(bin + "/flac.exe", fs::perms::owner_all);
  for (const char *name : {"A", "B"}) {
    MakeImage(dir_.file(std::string(name) + ".flac"), ImageSamples);
    WriteTextFile(dir_.file(std::string(name) + ".cue"),
                  AlbumSheet(std::string(name) + ".flac", "First", "Band"));
  }
  const ProgramResult r = RunProgram({bin + "/vorlix-cli", "-q", "--jobs", "2", "-o",
                                      out_ + "/both.m4a", dir_.file("A.cue"), dir_.file("B.cue")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadTextFile(log), "start\nstart\n");
  EXPECT_EQ(AudioDurationTs(Probe(out_ + "/both.m4a")), 2 * ImageSamples);
  EXPECT_EQ(Chapters(out_ + "/both.m4a").size(), 6u);
}

// One FILE per track, of three kinds, each track the whole of its file.
TEST_F(CueSheetEndToEnd, AFilePerTrackGivesEachTrackItsFile) {
  const std::vector<std::pair<std::string, int64_t>> files = {
      {"1.flac", 100003}, {"2.wav", 57331}, {"3.ape", 88200}};
  std::string sheet = "TITLE \"Pieces\"\n";
  int number = 0;
  for (const auto &[name, samples] : files) {
    MakeImage(dir_.file(name), samples);
    ++number;
    sheet += "FILE \"" + name + "\" WAVE\n  TRACK 0" + std::to_string(number) +
             " AUDIO\n    TITLE \"Piece " + std::to_string(number) + "\"\n    INDEX 01 00:00:00\n";
  }
  WriteTextFile(dir_.file("Pieces.cue"), sheet);
  const ProgramResult r = RunCli({"--separate", "-q", "-o", out_, dir_.file("Pieces.cue")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(Outputs(),
            (std::map<std::string, int64_t>{
                {"01 Piece 1.mp4", 100003}, {"02 Piece 2.mp4", 57331}, {"03 Piece 3.mp4", 88200}}));
  EXPECT_EQ(TagLibTags(out_ + "/03 Piece 3.mp4").at("trkn"), "3/3");
}

struct EmbeddedCase {
  const char *Name;
  const char *Image;
  // Puts the sheet into the image.
  std::function<void(const std::string &image, const std::string &sheetFile)> Embed;
  std::vector<std::string> Names; // of the separate files
};

class CueSheetEmbedded : public CueSheetEndToEnd,
                         public testing::WithParamInterface<EmbeddedCase> {};

// The file converts as its tracks; with --no-cue as one file, the image whole.
TEST_P(CueSheetEmbedded, ConvertsAsItsTracksAndWholeWithNoCue) {
  const EmbeddedCase &c = GetParam();
  const std::string image = dir_.file(c.Image), sheet = dir_.file("sheet.cue");
  MakeImage(image, ImageSamples);
  WriteTextFile(sheet, AlbumSheet("whatever.wav", "First", "Band"));
  c.Embed(image, sheet);
  fs::remove(sheet);
  ProgramResult r = RunCli({"--separate", "-q", "-o", out_, image});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::map<std::string, int64_t> expected;
  for (std::size_t i = 0; i < c.Names.size(); ++i)
    expected[c.Names[i]] = TrackSamples[i];
  EXPECT_EQ(Outputs(), expected);

  fs::remove_all(out_);
  r = RunCli({"--separate", "-q", "--no-cue", "-o", out_, image});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const std::string whole = fs::path(c.Image).stem().string() + ".mp4";
  EXPECT_EQ(Outputs(), (std::map<std::string, int64_t>{{whole, ImageSamples}}));
}

INSTANTIATE_TEST_SUITE_P(
    Carried, CueSheetEmbedded,
    testing::Values(
        EmbeddedCase{"flac_comment",
                     "Image.flac",
                     [](const std::string &image, const std::string &sheet) {
                       MustRun({"metaflac", "--set-tag-from-file=CUESHEET=" + sheet, image});
                     },
                     {"01 First.mp4", "02 Second.mp4", "Image 03.mp4"}},
        // A block holds no titles: the tracks are "Track 01" and on.
        EmbeddedCase{"flac_block",
                     "Image.flac",
                     [](const std::string &image, const std::string &sheet) {
                       MustRun({"metaflac", "--import-cuesheet-from=" + sheet, image});
                     },
                     {"01 Track 01.mp4", "02 Track 02.mp4", "03 Track 03.mp4"}},
        EmbeddedCase{"ape_item",
                     "Image.ape",
                     [](const std::string &image, const std::string &sheet) {
                       WriteTextFile(
                           image, ReadTextFile(image) + ApeTag({{"Cuesheet", ReadTextFile(sheet)},
                                                                {"Artist", "Tagged"}}));
                     },
                     {"01 First.mp4", "02 Second.mp4", "Image 03.mp4"}}),
    NamedRow());

struct BadSheet {
  const char *Name;
  std::string Sheet;
  std::string Where; // the line named
  std::string Why;
};

class CueSheetRefused : public CueSheetEndToEnd, public testing::WithParamInterface<BadSheet> {};

// Refused before any work with the sheet's path and line: nothing written, nothing left.
TEST_P(CueSheetRefused, NamingTheLineAndWritingNothing) {
  const BadSheet &c = GetParam();
  MakeImage(dir_.file("Album.flac"), ImageSamples);
  WriteTextFile(dir_.file("Album.cue"), c.Sheet);
  const ProgramResult r = RunCli({"--separate", "-o", out_, dir_.file("Album.cue")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find(dir_.file("Album.cue") + ":" + c.Where + ": " + c.Why), std::string::npos)
      << r.Output;
  EXPECT_EQ(r.Output.find("Decoding"), std::string::npos) << r.Output;
  EXPECT_EQ(FolderEntries(out_), std::set<std::string>{});
}

const std::string Head = "FILE \"Album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

INSTANTIATE_TEST_SUITE_P(
    Sheets, CueSheetRefused,
    testing::Values(BadSheet{"missing_file",
                             "FILE \"Gone.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
                             "1", "the file \"Gone.wav\" is missing"},
                    BadSheet{"index_past_the_end",
                             Head + "  TRACK 02 AUDIO\n    INDEX 01 00:20:00\n", "5",
                             "INDEX 01 of TRACK 02 (00:20:00) lies past the end of Album.flac"},
                    BadSheet{"indexes_that_fall",
                             Head + "  TRACK 02 AUDIO\n    INDEX 01 00:09:00\n"
                                    "  TRACK 03 AUDIO\n    INDEX 01 00:08:00\n",
                             "7", "INDEX 01 of TRACK 03 (00:08:00) comes before"},
                    BadSheet{"unreadable_line", Head + "  TRACK 02 AUDIO\n    INDEX 01 00:07:80\n",
                             "5", "INDEX 01 needs a time"}),
    NamedRow());

// An MP3 file's header tells no length: its sheet is checked once it is decoded, and then
// none of its tracks is converted.
TEST_F(CueSheetEndToEnd, AnMp3ImagesSheetIsCheckedOnceDecoded) {
  MakeImage(dir_.file("Album.mp3"), ImageSamples);
  WriteTextFile(dir_.file("Album.cue"),
                "FILE \"Album.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    INDEX 01 00:25:00\n");
  const ProgramResult r = RunCli({"--separate", "-o", out_, dir_.file("Album.cue")});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find(dir_.file("Album.cue") +
                          ":5: INDEX 01 of TRACK 02 (00:25:00) lies past the end of Album.mp3"),
            std::string::npos)
      << r.Output;
  EXPECT_EQ(FolderEntries(out_), std::set<std::string>{});
}

// A folder's sheet brings its tracks; the image it names is not converted once more whole.
TEST_F(CueSheetEndToEnd, AFolderTakesTheSheetsTracksInPlaceOfItsImage) {
  const std::string album = dir_.file("album");
  fs::create_directory(album);
  MakeImage(album + "/Album.flac", ImageSamples);
  WriteTextFile(album + "/Album.cue", AlbumSheet("Album.flac", "First", "Band"));
  MakeWav(album + "/Bonus.wav", 44100, 2, 12345);
  const ProgramResult r = RunCli({"--separate", "-q", "-o", out_, album});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(Outputs(), (std::map<std::string, int64_t>{{"01 First.mp4", TrackSamples[0]},
                                                       {"02 Second.mp4", TrackSamples[1]},
                                                       {"Album 03.mp4", TrackSamples[2]},
                                                       {"Bonus.mp4", 12345}}));
}

} // namespace
