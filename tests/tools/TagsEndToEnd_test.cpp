// The sources' tags and covers carried by vorlix-cli into the MP4, byte for byte, whatever the
// caller's locale: the tagger's arguments as it receives them, and the file as ffprobe,
// mutagen and TagLib read it.
#include "ApeTagBytes.h"
#include "FakeTool.h"
#include "FfmpegLoudness.h"
#include "TempDir.h"
#include "Tone.h"
#include "ToolTesting.h"

#include <filesystem>
#include <functional>
#include <set>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder of this path matters too: SetUpTestSuite links what lies beside the program into the
// recorder's folder.
const std::string Cli = BuiltProgram("vorlix-cli");

// With no locale at all (a service, cron) and with a UTF-8 one.
const std::vector<std::vector<std::string>> Environments = {{}, {"LC_ALL=C.UTF-8"}};

// A gain as the readers show it ("-6.50 dB") as a figure; 99 for none.
double Decibels(const std::string &text) { return text.empty() ? 99.0 : std::stod(text); }

// A label for SCOPED_TRACE. The empty environment reads as "env -i", which RunBare puts before the
// command in either case; otherwise the first variable stands for the whole list.
std::string Named(const std::vector<std::string> &environment) {
  return environment.empty() ? "env -i" : environment.front();
}

// One tag as the tagger gets it (-meta:Param=Value) and as the readers show it: the atom
// that mutagen and TagLib name, ffprobe's format tag (none: not looked at).
struct Expected {
  // Goes between "-meta:" and "=", so its spelling and letter case must be exactly what the tagger
  // is handed.
  const char *Param;
  std::string Value;
  // The key looked up in the Mp4Tags maps of TagLib and mutagen alike.
  const char *Atom;
  const char *Ffprobe;
  // For example a Track of "4" is shown as "4/0", and a TrackTotal of "12" beside track 3 as
  // "3/12". The default lets a row end after its fourth value.
  std::string AsShown = {}; // the readers' value when it is not the parameter's (numbers)
  // An empty AsShown means "the same as Value", so a row cannot ask for a value that is sent but
  // shown as nothing. The reference returned lives as long as the row.
  const std::string &Shown() const { return AsShown.empty() ? Value : AsShown; }
};

// Check is the heart of the fixture: it converts a source twice, once through the recorder's copy
// to see the tagger's arguments and once through the built program to read the finished file. The
// recorder is shared by the whole suite, while dir_ and tmp_ are new for each test.
class TagsEndToEnd : public testing::Test {
protected:
  // Runs once, before the first test's SetUp.
  static void SetUpTestSuite() {
    // A copy of vorlix-cli whose tagger records its arguments; the other tools are the real ones.
    recorder = new TempDir;
    // The two names left out are made differently below: the tagger is replaced and the program is
    // copied. The link targets are made absolute because a relative one would be looked up from
    // the recorder's folder.
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(Cli).parent_path()))
      if (entry.path().filename() != "neroAacTag.exe" && entry.path().filename() != "vorlix-cli")
        fs::create_symlink(fs::canonical(entry.path()), recorder->file(entry.path().filename()));
    // A copy and not a link: a program that resolves its own path would follow a link back to the
    // folder of the real tagger.
    fs::copy_file(Cli, recorder->file("vorlix-cli"));
    // The script tells the fake tagger to write its arguments to the file "args", which Check
    // reads back with ReadFakeArgs. It writes no tags, so the MP4 of a recorded run says nothing
    // about them.
    MakeFakeTool(recorder->path(), "neroAacTag.exe", "args0 " + recorder->file("args") + "\n");
  }
  // Deleting the object here removes the folder at the end of the suite instead of leaving it to
  // the destruction of statics.
  static void TearDownTestSuite() {
    delete recorder;
    recorder = nullptr;
  }
  // Returns the path so that a member or a constant can be initialised with a folder that already
  // exists. One level is made: the parent must be there.
  static std::string MakeFolder(const std::string &path) {
    fs::create_directory(path);
    return path;
  }
  // A skip in SetUp keeps the test's body from running, so the tests need no check of their own.
  void SetUp() override {
    if (access(Cli.c_str(), X_OK) != 0)
      GTEST_SKIP() << "vorlix-cli is not built";
  }

  // argv run under `env -i` plus the given variables, its temporary files in tmp.
  ProgramResult RunBare(const std::vector<std::string> &environment,
                        const std::vector<std::string> &argv) {
    // The assignments must come before the command, or env would take them for its arguments. PATH
    // is cleared with the rest, so callers name their program by its path.
    std::vector<std::string> all = {"env", "-i", "TMPDIR=" + tmp_};
    all.insert(all.end(), environment.begin(), environment.end());
    all.insert(all.end(), argv.begin(), argv.end());
    return RunProgram(all);
  }

  // Converts source and checks every expected tag in the tagger's arguments and in the MP4
  // through three readers; the cover (empty: none) likewise.
  void Check(const std::vector<std::string> &environment, const std::string &source,
             const std::vector<Expected> &expected, const std::string &cover = {}) {
    // The record lies in the suite's shared folder: one left by an earlier environment or test
    // would satisfy the checks below even if the tagger was not started this time.
    fs::remove(recorder->file("args"));
    fs::remove(dir_.file("r.m4a"));
    ProgramResult recorded =
        RunBare(environment, {recorder->file("vorlix-cli"), "-o", dir_.file("r.m4a"), source});
    // A failed ASSERT leaves Check but not the test that called it, so the caller's loop goes on
    // to its next environment.
    ASSERT_EQ(recorded.ExitCode, 0) << recorded.Output;
    const std::vector<std::string> args = ReadFakeArgs(recorder->file("args"));
    for (const Expected &e : expected) {
      // The whole argument is compared, so a value with newlines or control bytes must have
      // arrived as one piece. On failure the message names the parameter without its value, which
      // may be 60 KB long or hold escape sequences.
      const std::string param = std::string("-meta:") + e.Param + "=" + e.Value;
      EXPECT_TRUE(std::find(args.begin(), args.end(), param) != args.end())
          << "no tagger argument -meta:" << e.Param << " holding the value";
    }
    // The argument names a file whose path the test cannot know, so just its presence is checked
    // here. The picture's bytes are compared in the finished MP4 below.
    const auto coverArg = std::find_if(args.begin(), args.end(), [](const std::string &arg) {
      return arg.rfind("-cover:", 0) == 0;
    });
    EXPECT_EQ(coverArg != args.end(), !cover.empty());

    // The second run uses the real tagger, and its output is what the three readers are asked
    // about.
    const std::string out = dir_.file("out.m4a");
    fs::remove(out);
    ProgramResult run = RunBare(environment, {Cli, "-o", out, source});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const QJsonObject probe = Probe(out);
    // Not const, because operator[] is used below: it gives an empty string for an atom the file
    // does not hold, so a missing tag fails the comparison without an exception.
    Mp4Tags taglib = TagLibTags(out);
    Mp4Tags mutagen = HaveMutagen() ? MutagenTags(out) : Mp4Tags();
    for (const Expected &e : expected) {
      SCOPED_TRACE(e.Atom);
      if (e.Ffprobe != nullptr) {
        EXPECT_TRUE(FormatTag(probe, e.Ffprobe) == e.Shown()) << "ffprobe";
      }
      EXPECT_TRUE(taglib[e.Atom] == e.Shown()) << "TagLib";
      if (HaveMutagen()) {
        EXPECT_TRUE(mutagen[e.Atom] == e.Shown()) << "mutagen";
      }
    }
    // With no cover expected, both sides are empty when the atom is missing. The message gives the
    // size instead of the binary data.
    EXPECT_TRUE(taglib["covr"] == cover) << "TagLib's cover of " << taglib["covr"].size();
    if (HaveMutagen()) {
      EXPECT_TRUE(mutagen["covr"] == cover) << "mutagen's cover of " << mutagen["covr"].size();
    }
    // Nothing of the job's is left behind: no WAV, no cover.
    EXPECT_TRUE(fs::is_empty(tmp_));
  }

  // Makes a picture of one colour, its format following the name's extension, and returns its full
  // path. Different colours give different bytes, so a test can tell which picture was carried.
  std::string Picture(const std::string &name, const char *colour) {
    MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             std::string("color=") + colour + ":s=16x16", "-frames:v", "1", dir_.file(name)});
    return dir_.file(name);
  }

  // The scratch file lies in dir_ and not in tmp_, so it cannot upset the checks that the runs
  // left their temporary folder empty.
  double FfmpegGain(const std::vector<std::string> &paths) {
    return FfmpegReplayGain(paths, dir_.file("r128.txt"));
  }

  // Owned by the suite: set in SetUpTestSuite, deleted in TearDownTestSuite, and shared by the
  // tests in between.
  static inline TempDir *recorder = nullptr;
  TempDir dir_;
  // Must stay declared after dir_, since members are initialised in the order of their declaration
  // and this one asks dir_ for its path. RunBare hands it to the programs as TMPDIR, and the tests
  // expect it empty after a run.
  const std::string tmp_ = MakeFolder(dir_.file("tmp"));
};

// What a FLAC file's comments hold that a terminal screen would lose, change or act on.
TEST_F(TagsEndToEnd, FlacCommentsArriveByteForByte) {
  // 61440 characters: long, yet within the 128 KiB that Linux allows for a single command-line
  // argument, the way it reaches both metaflac and the tagger.
  const std::string longComment(60 * 1024, 'c');
  const std::string long250(250, 'a');
  struct Case {
    const char *Name;
    std::vector<std::string> Comments;
    // The leading :: is needed because the member has the name of its type, which would otherwise
    // change its meaning within the struct.
    std::vector<::Expected> Expected;
  };
  // The rows pair what goes into the file with what must come out. In the newline case
  // "ARTIST=evil" has to stay part of the title while the artist remains "Band"; a line-by-line
  // reading of the tags would give a different artist.
  const std::vector<Case> cases = {
      {"not ASCII",
       {"TITLE=Björk – Jóga", "ARTIST=Sigur Rós"},
       {{"Title", "Björk – Jóga", "©nam", "title"}, {"Artist", "Sigur Rós", "©ART", "artist"}}},
      {"newlines inject no tags",
       {"TITLE=Real\nARTIST=evil", "ARTIST=Band", "COMMENT=c\nTITLE=from comment"},
       {{"Title", "Real\nARTIST=evil", "©nam", "title"},
        {"Artist", "Band", "©ART", "artist"},
        {"Comment", "c\nTITLE=from comment", "©cmt", "comment"}}},
      {"escape sequences erase nothing; a tab stays",
       {"ARTIST=Band", "TITLE=\x1b[2J\x1b[1A\x1b[2KX\x1b]0;t\x07", "ALBUM=a\tb"},
       {{"Artist", "Band", "©ART", "artist"},
        {"Title", "\x1b[2J\x1b[1A\x1b[2KX\x1b]0;t\x07", "©nam", "title"},
        {"Album", "a\tb", "©alb", "album"}}},
      {"a 60 KB comment scrolls nothing away; long values stay",
       {"TITLE=T", "ARTIST=A", "ALBUM=" + long250, "TRACKNUMBER=4", "COMMENT=" + longComment},
       {{"Title", "T", "©nam", "title"},
        {"Artist", "A", "©ART", "artist"},
        {"Album", long250, "©alb", "album"},
        {"Track", "4", "trkn", nullptr, "4/0"},
        {"Comment", longComment, "©cmt", "comment"}}},
  };
  // Counts over cases and environments together, so four cases under two environments make
  // in1.flac to in8.flac and no file is tagged twice.
  int n = 0;
  for (const Case &c : cases)
    for (const auto &environment : Environments) {
      SCOPED_TRACE(std::string(c.Name) + ", under " + Named(environment));
      const std::string flac = dir_.file("in" + std::to_string(++n) + ".flac");
      MakeTone(flac, 0.2);
      // The absolute path is for RunBare, which clears PATH. Without --no-utf8-convert metaflac
      // would convert the values from the locale's character set, and under the empty environment
      // "Björk" would not be stored as the bytes given here.
      std::vector<std::string> argv = {"/usr/bin/metaflac", "--no-utf8-convert",
                                       "--remove-all-tags"};
      for (const std::string &comment : c.Comments)
        argv.push_back("--set-tag=" + comment);
      argv.push_back(flac);
      ProgramResult made = RunBare(environment, argv);
      ASSERT_EQ(made.ExitCode, 0) << made.Output;
      Check(environment, flac, c.Expected);
    }
}

// Several values of one frame joined, the tags beyond the seven and the front cover.
TEST_F(TagsEndToEnd, Mp3FramesOfSeveralValuesAndTheFrontCover) {
  if (!HaveMutagen())
    GTEST_SKIP() << "python3-mutagen is not installed";
  const std::string mp3 = dir_.file("in.mp3");
  MakeTone(mp3, 0.3);
  // Two pictures that differ in colour and format: Check is given the front's bytes, so carrying
  // the back cover fails just as carrying none does.
  const std::string back = Picture("back.png", "red"), front = Picture("front.jpg", "blue");
  // A raw literal, so that escapes such as \x1b reach Python unread and are turned into bytes
  // there. Text encoding 3 is UTF-8; picture type 3 is the front cover and 4 the back. The tag is
  // saved as ID3v2.4, which allows several values in one text frame.
  const char *script = R"(
import sys
from mutagen.id3 import ID3, TPE1, TCOM, TPE2, TPOS, TRCK, TIT2, APIC
tags = ID3()
tags.add(TIT2(encoding=3, text=['\x1b]52;c;eA==\x07\x1b[2J\u009b31m\ttitle']))
tags.add(TPE1(encoding=3, text=['Artist A', 'Artist B']))
tags.add(TCOM(encoding=3, text=['C1', 'C2']))
tags.add(TPE2(encoding=3, text=['Various']))
tags.add(TPOS(encoding=3, text=['1/2']))
tags.add(TRCK(encoding=3, text=['3/12']))
tags.add(APIC(encoding=3, mime='image/png', type=4, desc='b', data=open(sys.argv[2], 'rb').read()))
tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='f', data=open(sys.argv[3], 'rb').read()))
tags.save(sys.argv[1], v2_version=4)
)";
  // With -c, Python's own argv[0] is "-c", so the file to tag is argv[1], the back cover argv[2]
  // and the front cover argv[3]. The order here must match the script.
  MustRun({"/usr/bin/python3", "-c", script, mp3, back, front});
  for (const auto &environment : Environments) {
    SCOPED_TRACE(Named(environment));
    Check(environment, mp3,
          {{"Title",
            "\x1b]52;c;eA==\x07\x1b[2J\xc2\x9b"
            "31m\ttitle",
            "©nam", "title"},
           {"Artist", "Artist A; Artist B", "©ART", "artist"},
           {"Composer", "C1; C2", "©wrt", "composer"},
           {"AlbumArtist", "Various", "aART", "album_artist"},
           {"Disc", "1/2", "disk", "disc"},
           {"Track", "3/12", "trkn", "track"}},
          ReadTextFile(front));
  }
}

// APE tags keep a number and its total in separate items. The tagger must get the total as a
// parameter of its own, and the readers then show both as one pair: "3" and "12" become "3/12".
TEST_F(TagsEndToEnd, ApeItemsOfSeveralValuesAndTheFrontCover) {
  const std::string wav = dir_.file("in.wav");
  MakeTone(wav, 0.3);
  // The APE source needs the jmac program; where it makes no file the test is skipped, not failed.
  const ProgramResult jmac = RunProgram({"jmac", "c2", wav, dir_.file("plain.ape")});
  if (jmac.ExitCode != 0)
    GTEST_SKIP() << "jmac made no APE file: " << jmac.Output;
  const std::string png = ReadTextFile(Picture("front.png", "green"));
  const std::string ape = dir_.file("in.ape");
  // The tag is appended to the audio, as APE tags stand at the end of a file. The artist needs its
  // length, 8 + 1 + 8 = 17, because a string built from a plain literal would stop at the zero
  // byte between the two values. The cover item is a file name, a zero byte and then the picture,
  // of which just the picture may arrive.
  WriteTextFile(ape, ReadTextFile(dir_.file("plain.ape")) +
                         ApeTag({{"Title", "T\x1b[2J\x07"},
                                 {"Artist", std::string("Artist A\0Artist B", 17)},
                                 {"Album Artist", "Various"},
                                 {"Composer", "C"},
                                 {"Track", "3"},
                                 {"TrackTotal", "12"},
                                 {"Disc", "2"},
                                 {"DiscTotal", "3"},
                                 {"Cover Art (Front)", "front.png" + std::string(1, '\0') + png}}));
  for (const auto &environment : Environments) {
    SCOPED_TRACE(Named(environment));
    Check(environment, ape,
          {{"Title", "T\x1b[2J\x07", "©nam", "title"},
           {"Artist", "Artist A; Artist B", "©ART", "artist"},
           {"AlbumArtist", "Various", "aART", "album_artist"},
           {"Composer", "C", "©wrt", "composer"},
           {"TrackTotal", "12", "trkn", "track", "3/12"},
           {"DiscTotal", "3", "disk", "disc", "2/3"}},
          png);
  }
}

// A combined file is one recording of several tracks: it holds no track number, nor a track
// total alone, whatever kind its sources are; a disc number they share stays. Converted
// separately, each file keeps its own number and total.
TEST_F(TagsEndToEnd, ACombinedFileHoldsNoTrackNumberWhateverTheSourcesKind) {
  struct Kind {
    const char *Extension;
    // Tags the file at path with the given track of 5 on disc 1 of 2, in the way its format holds
    // such numbers.
    std::function<void(const std::string &path, int track)> Tag;
  };
  const std::vector<Kind> kinds = {
      {".flac",
       [](const std::string &path, int track) {
         // FLAC holds number and total in separate comments, the MP3 below in one frame as "2/5",
         // and APE in separate items again. The results expected are the same for the three.
         MustRun({"metaflac", "--set-tag=TITLE=T" + std::to_string(track),
                  "--set-tag=TRACKNUMBER=" + std::to_string(track), "--set-tag=TRACKTOTAL=5",
                  "--set-tag=DISCNUMBER=1", "--set-tag=DISCTOTAL=2", path});
       }},
      {".mp3",
       [](const std::string &path, int track) {
         MustRun({"id3v2", "--TIT2", "T" + std::to_string(track), "--TRCK",
                  std::to_string(track) + "/5", "--TPOS", "1/2", path});
       }},
      {".ape",
       [](const std::string &path, int track) {
         WriteTextFile(path, ReadTextFile(path) + ApeTag({{"Title", "T" + std::to_string(track)},
                                                          {"Track", std::to_string(track)},
                                                          {"TrackTotal", "5"},
                                                          {"Disc", "1"},
                                                          {"DiscTotal", "2"}}));
       }},
  };
  for (const Kind &kind : kinds) {
    SCOPED_TRACE(kind.Extension);
    std::vector<std::string> sources;
    // Tracks 2 and 3 rather than 1 and 2, so that numbers made up from the sources' positions
    // would not pass for the sources' own.
    for (int track : {2, 3}) {
      sources.push_back(dir_.file("src" + std::to_string(track) + kind.Extension));
      MakeTone(sources.back(), 0.2);
      kind.Tag(sources.back(), track);
    }
    const std::string combined = dir_.file(std::string("combined") + kind.Extension + ".m4a");
    std::vector<std::string> argv = {Cli, "-q", "-o", combined};
    argv.insert(argv.end(), sources.begin(), sources.end());
    ProgramResult run = RunBare({}, argv);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const QJsonObject probe = Probe(combined);
    EXPECT_EQ(FormatTag(probe, "track"), "") << "ffprobe";
    EXPECT_EQ(FormatTag(probe, "disc"), "1/2") << "ffprobe";
    std::vector<std::pair<const char *, Mp4Tags>> readers = {{"TagLib", TagLibTags(combined)}};
    if (HaveMutagen())
      readers.emplace_back("mutagen", MutagenTags(combined));
    // Counting the atom tells a missing one from an empty or partial one: a total without a number
    // would still leave a trkn atom. The lookup in the message runs just when the check fails, so
    // it does not add the key beforehand.
    for (auto &[reader, tags] : readers) {
      EXPECT_EQ(tags.count("trkn"), 0u) << reader << ": " << tags["trkn"];
      EXPECT_EQ(tags["disk"], "1/2") << reader;
    }

    // The slash at the end of the output path names a folder to fill. The type is given because
    // the files are looked up as .m4a below; without it a separate run names them .mp4.
    const std::string folder = MakeFolder(dir_.file(std::string("separate") + kind.Extension));
    argv = {Cli, "-q", "--separate", "--type", "m4a", "-o", folder + "/"};
    argv.insert(argv.end(), sources.begin(), sources.end());
    run = RunBare({}, argv);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    for (int track : {2, 3}) {
      const std::string file = folder + "/src" + std::to_string(track) + ".m4a";
      const std::string number = std::to_string(track) + "/5";
      EXPECT_EQ(FormatTag(Probe(file), "track"), number) << "ffprobe";
      EXPECT_EQ(TagLibTags(file)["trkn"], number) << "TagLib";
      if (HaveMutagen()) {
        EXPECT_EQ(MutagenTags(file)["trkn"], number) << "mutagen";
      }
    }
  }
}

// The loudness each kind of source gives, in whatever form its tags hold it, arrives in one
// written form with Sound Check beside it; a combined file levels as the album its sources
// share, and holds no loudness when they share none.
TEST_F(TagsEndToEnd, TheSourcesLoudnessArrivesInEveryReader) {
  // The figures follow from the gain of -6.5 dB and the peak of 0.988831. 1000 × 10^0.65 is 4467,
  // hex 1173; 2500 × 10^0.65 is 11167, hex 2B9F; and 0.988831 × 32768 is 32402, hex 7E92. A change
  // of gain or peak in the sources changes this string.
  const std::string soundCheck =
      " 00001173 00001173 00002B9F 00002B9F 00000000 00000000 "
      "00007E92 00007E92 00000000 00000000";
  struct Kind {
    const char *Extension;
    std::function<void(const std::string &path, const std::string &trackGain,
                       const std::string &albumGain)>
        Tag;
  };
  // The tag names differ in letter case between and within the kinds, and the callers pass gains
  // with and without "dB". The result must nonetheless be the same.
  const std::vector<Kind> kinds = {
      {".flac",
       [](const std::string &path, const std::string &track, const std::string &album) {
         MustRun({"metaflac", "--set-tag=replaygain_track_gain=" + track,
                  "--set-tag=REPLAYGAIN_TRACK_PEAK=0.988831",
                  "--set-tag=REPLAYGAIN_ALBUM_GAIN=" + album,
                  "--set-tag=REPLAYGAIN_ALBUM_PEAK=0.988831", path});
       }},
      {".mp3",
       [](const std::string &path, const std::string &track, const std::string &album) {
         // FFmpeg writes a tag it has no frame for as a TXXX frame of that description.
         const std::string tagged = path + ".tagged.mp3";
         MustRun({"ffmpeg", "-v", "error", "-i", path, "-c", "copy", "-metadata",
                  "replaygain_track_gain=" + track, "-metadata", "REPLAYGAIN_TRACK_PEAK=0.988831",
                  "-metadata", "REPLAYGAIN_ALBUM_GAIN=" + album, "-metadata",
                  "REPLAYGAIN_ALBUM_PEAK=0.988831", tagged});
         // FFmpeg cannot write to the file it is reading, so the tagged copy is made beside it and
         // then takes its place.
         fs::rename(tagged, path);
       }},
      {".ape",
       [](const std::string &path, const std::string &track, const std::string &album) {
         WriteTextFile(path, ReadTextFile(path) + ApeTag({{"Title", "T"},
                                                          {"REPLAYGAIN_TRACK_GAIN", track},
                                                          {"Replaygain_Track_Peak", "0.988831"},
                                                          {"REPLAYGAIN_ALBUM_GAIN", album},
                                                          {"REPLAYGAIN_ALBUM_PEAK", "0.988831"}}));
       }},
  };
  // Compares the named values in each reader. An empty wanted value means the tag must not be
  // there, since the lookup gives an empty string for a missing name. Tags that are not named in
  // want go unchecked.
  const auto check = [&](const std::string &file, const std::map<std::string, std::string> &want) {
    const QJsonObject probe = Probe(file);
    std::vector<std::pair<const char *, Mp4Tags>> readers = {{"TagLib", TagLibFreeform(file)}};
    if (HaveMutagen())
      readers.emplace_back("mutagen", MutagenFreeform(file));
    for (const auto &[name, value] : want) {
      EXPECT_EQ(FormatTag(probe, name), value) << "ffprobe, " << name;
      for (auto &[reader, tags] : readers)
        EXPECT_EQ(tags[name], value) << reader << ", " << name;
    }
  };
  for (const Kind &kind : kinds) {
    SCOPED_TRACE(kind.Extension);
    int made = 0;
    // Makes a new tagged source at each call, numbered by made, so that a later one does not
    // overwrite a file still in use. APE goes through a WAV file, which jmac encodes.
    const auto source = [&](const std::string &track, const std::string &album) {
      const std::string path = dir_.file("rg" + std::to_string(++made) + kind.Extension);
      if (std::string(kind.Extension) == ".ape") {
        MakeTone(dir_.file("rg.wav"), 0.2);
        MustRun({"jmac", "c2", dir_.file("rg.wav"), path});
      } else {
        MakeTone(path, 0.2);
      }
      kind.Tag(path, track, album);
      return path;
    };
    // The two share an album gain but not a track gain. "-6.5 dB" and "-6.50" are two spellings of
    // one figure, and both must come out as "-6.50 dB".
    const std::string first = source("-6.5 dB", "-6.50"), second = source("-9.00 dB", "-6.50");
    const std::string separate = dir_.file(std::string("rg") + kind.Extension + ".m4a");
    ProgramResult run = RunBare({}, {Cli, "-q", "-o", separate, first});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    check(separate, {{"replaygain_track_gain", "-6.50 dB"},
                     {"replaygain_track_peak", "0.988831"},
                     {"replaygain_album_gain", "-6.50 dB"},
                     {"replaygain_album_peak", "0.988831"},
                     {"iTunNORM", soundCheck}});

    const std::string combined = dir_.file(std::string("rgc") + kind.Extension + ".m4a");
    run = RunBare({}, {Cli, "-q", "-o", combined, first, second});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The second source's own gain of -9.00 dB must leave no trace: the combined file's track gain
    // is the shared album gain, and Sound Check is again the string for -6.5 dB.
    check(combined, {{"replaygain_track_gain", "-6.50 dB"},
                     {"replaygain_album_gain", "-6.50 dB"},
                     {"iTunNORM", soundCheck}});

    const std::string mixed = dir_.file(std::string("rgm") + kind.Extension + ".m4a");
    // Here the album gains are -6.50 and -7.00 dB, so the sources share no album. The three tags
    // must be missing, rather than taken from one source or averaged.
    run = RunBare({}, {Cli, "-q", "-o", mixed, first, source("-9.00 dB", "-7.00 dB")});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    check(mixed, {{"replaygain_track_gain", ""}, {"replaygain_album_gain", ""}, {"iTunNORM", ""}});
  }
}

// With --replaygain the loudness is measured while encoding: FFmpeg's ebur128 filter on the
// same audio gives the same gain within 0.1 dB, for a file of one source and for a combined
// file (its album); a source's own values are carried instead.
TEST_F(TagsEndToEnd, TheMeasuredGainIsFfmpegsEbur128s) {
  for (const char *extension : {".flac", ".mp3", ".ape"}) {
    SCOPED_TRACE(extension);
    std::vector<std::string> sources;
    // Two levels 6 dB apart, so that the album's gain is clearly not that of the first source
    // alone.
    for (const char *level : {"-9", "-15"}) {
      const std::string wav = dir_.file(std::string("noise") + level + ".wav");
      MustRun({"sox", "-r", "44100", "-c", "2", "-b", "16", "-n", wav, "synth", "3", "pinknoise",
               "gain", level});
      sources.push_back(dir_.file(std::string("loud") + level + extension));
      if (std::string(extension) == ".ape")
        MustRun({"jmac", "c2", wav, sources.back()});
      else if (std::string(extension) == ".mp3")
        MustRun({"lame", "--quiet", "-b", "256", wav, sources.back()});
      else
        MustRun({"sox", wav, sources.back()});
    }
    // What FFmpeg reads of an MP3 is what lame decodes, but for the encoder's delay it skips.
    const std::string one = dir_.file(std::string("one") + extension + ".m4a");
    ProgramResult run = RunBare({}, {Cli, "-q", "--replaygain", "-o", one, sources[0]});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // Decibels turns a missing tag into 99, far from a plausible gain, so the comparisons below
    // fail for a missing value instead of throwing.
    const double expected = FfmpegGain({sources[0]});
    const QJsonObject probe = Probe(one);
    EXPECT_NEAR(Decibels(FormatTag(probe, "replaygain_track_gain")), expected, 0.1) << "ffprobe";
    EXPECT_NEAR(Decibels(TagLibFreeform(one)["replaygain_track_gain"]), expected, 0.1) << "TagLib";
    if (HaveMutagen()) {
      EXPECT_NEAR(Decibels(MutagenFreeform(one)["replaygain_track_gain"]), expected, 0.1)
          << "mutagen";
    }
    EXPECT_NE(FormatTag(probe, "iTunNORM"), "");
    EXPECT_EQ(FormatTag(probe, "replaygain_album_gain"), "") << "one file is no album";

    const std::string both = dir_.file(std::string("both") + extension + ".m4a");
    run = RunBare({}, {Cli, "-q", "--replaygain", "-o", both, sources[0], sources[1]});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const double album = FfmpegGain(sources);
    const Mp4Tags tags = TagLibFreeform(both);
    // The combined file stands for the whole album, so its track gain is the album's as well.
    EXPECT_NEAR(Decibels(tags.at("replaygain_album_gain")), album, 0.1);
    EXPECT_NEAR(Decibels(tags.at("replaygain_track_gain")), album, 0.1);
    // Gain runs against loudness: the quieter source lowers the loudness and so raises the gain.
    // For equal lengths 6 dB apart the mean power is (1 + 0.25) / 2, about 2 dB below the louder
    // one, so a difference over 1 dB shows that the second source was measured too.
    EXPECT_GT(album - expected, 1.0) << "the quieter source counts";
  }
  // A source's own values win over the measure.
  const std::string own = dir_.file("own.flac");
  MakeTone(own, 0.5);
  MustRun({"metaflac", "--set-tag=REPLAYGAIN_TRACK_GAIN=+4.25 dB", own});
  const std::string out = dir_.file("own.m4a");
  const ProgramResult run = RunBare({}, {Cli, "-q", "--replaygain", "-o", out, own});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  // The plus sign is gone: the source's text is read as a number and written in the common form,
  // not copied.
  EXPECT_EQ(FormatTag(Probe(out), "replaygain_track_gain"), "4.25 dB");
}

// A separate run with --replaygain gives each of its files the album's values: the loudness of
// all their audio gated together (FFmpeg's ebur128 over the sources one after the other, within
// 0.1 dB), the highest of their peaks; each keeps its own track values. A cue sheet's tracks
// are an album too. ffprobe and mutagen read the same values in every file.
TEST_F(TagsEndToEnd, ASeparateRunsFilesTakeTheirAlbumsMeasure) {
  // Levels and lengths both differ, so that shortcuts miss the 0.1 dB tolerance. Weighted by time,
  // the mean power is (2 × 1 + 3 × 0.40 + 4 × 0.16) / 9, about 3.7 dB below the loudest part.
  // Averaging the three levels would give 4 dB, and ignoring the lengths about 2.9 dB.
  const struct {
    const char *Level;
    const char *Seconds;
  } parts[] = {{"-8", "2"}, {"-12", "3"}, {"-16", "4"}};
  const auto noise = [this](const std::string &name, const char *level, const char *seconds) {
    const std::string wav = dir_.file(name + ".wav");
    MustRun({"sox", "-r", "44100", "-c", "2", "-b", "16", "-n", wav, "synth", seconds, "pinknoise",
             "gain", level});
    return wav;
  };
  for (const char *kind : {"flac", "mp3", "ape", "cue"}) {
    SCOPED_TRACE(kind);
    // The run's sources, and the audio FFmpeg measures for them.
    std::vector<std::string> sources, measured;
    // The cue sheet's audio is the three parts joined by sox into one image. FFmpeg measures the
    // image itself, while the program is given the sheet.
    if (std::string(kind) == "cue") {
      std::vector<std::string> argv = {"sox"};
      for (const auto &part : parts)
        argv.push_back(noise(std::string("part") + part.Level, part.Level, part.Seconds));
      argv.push_back(dir_.file("image.flac"));
      MustRun(argv);
      // The indexes are minutes, seconds and frames. They follow from the lengths in parts: the
      // second track starts after 2 s, the third after 2 + 3 = 5 s, so a change there must be made
      // here too.
      WriteTextFile(dir_.file("image.cue"),
                    "FILE \"image.flac\" WAVE\r\n"
                    "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                    "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:02:00\r\n"
                    "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 00:05:00\r\n");
      sources = {dir_.file("image.cue")};
      measured = {dir_.file("image.flac")};
    } else {
      for (const auto &part : parts) {
        const std::string wav = noise(std::string("n") + part.Level, part.Level, part.Seconds);
        sources.push_back(dir_.file(std::string("album") + part.Level + "." + kind));
        if (std::string(kind) == "ape")
          MustRun({"jmac", "c2", wav, sources.back()});
        else if (std::string(kind) == "mp3")
          MustRun({"lame", "--quiet", "-b", "256", wav, sources.back()});
        else
          MustRun({"sox", wav, sources.back()});
      }
      measured = sources;
    }
    const std::string folder = MakeFolder(dir_.file(std::string("album-") + kind));
    std::vector<std::string> argv = {Cli, "-q", "--replaygain", "--separate", "-o", folder + "/"};
    argv.insert(argv.end(), sources.begin(), sources.end());
    const ProgramResult run = RunBare({}, argv);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const double expected = FfmpegGain(measured);

    // The folder is listed instead of building the names, since a cue sheet's tracks have no
    // source file to be named after. Exactly three entries also shows that the run left nothing
    // else there.
    std::vector<std::string> outputs;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
      outputs.push_back(entry.path().string());
    ASSERT_EQ(outputs.size(), 3u);
    // Values from the files and their readers are gathered in sets: a size of one means that they
    // agree to the letter, a size of three that no two files share a value.
    std::set<std::string> albumGains, albumPeaks, trackGains;
    std::string highest;
    for (const std::string &output : outputs) {
      SCOPED_TRACE(output);
      const QJsonObject probe = Probe(output);
      const std::string gain = FormatTag(probe, "replaygain_album_gain");
      EXPECT_NEAR(Decibels(gain), expected, 0.1) << "ffprobe";
      albumGains.insert(gain);
      albumPeaks.insert(FormatTag(probe, "replaygain_album_peak"));
      trackGains.insert(FormatTag(probe, "replaygain_track_gain"));
      // The peaks are compared as text. That gives the order of the numbers as long as they have
      // the same count of digits before the point, as in "0.988831".
      highest = std::max(highest, FormatTag(probe, "replaygain_track_peak"));
      if (HaveMutagen()) {
        Mp4Tags mutagen = MutagenFreeform(output);
        albumGains.insert(mutagen["replaygain_album_gain"]);
        albumPeaks.insert(mutagen["replaygain_album_peak"]);
      }
    }
    EXPECT_EQ(albumGains.size(), 1u) << "one album gain in every file and reader";
    // Stricter than the size of the set: the one album peak must also be the very text of the
    // highest track peak.
    EXPECT_EQ(albumPeaks, (std::set<std::string>{highest})) << "the highest track peak";
    EXPECT_EQ(trackGains.size(), 3u) << "each file keeps its own track gain";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "the run's files are left in its temporary folder";
  }
}

// A source's own album values stand for its album: the measure is not mixed in with them, and
// the files whose sources carry none get no album values. Without --replaygain nothing is
// measured.
TEST_F(TagsEndToEnd, ASourcesOwnAlbumValuesKeepTheMeasureOut) {
  std::vector<std::string> sources;
  for (const char *name : {"own", "plain1", "plain2"}) {
    sources.push_back(dir_.file(std::string(name) + ".flac"));
    MakeTone(sources.back(), 1);
  }
  // Just the first source gets album values, and it gets no track gain. The other two stay
  // untagged, so a gain found in them can come from nowhere but the measure.
  MustRun({"metaflac", "--set-tag=REPLAYGAIN_ALBUM_GAIN=-3.25 dB",
           "--set-tag=REPLAYGAIN_ALBUM_PEAK=0.5", sources[0]});
  const struct {
    // Also the name of the output folder, so it must differ between the cases.
    const char *Name;
    std::vector<std::string> Options;
    // In the order of sources, which the loop below indexes with the same i.
    std::vector<std::string> AlbumGains; // of own, plain1, plain2
    bool Measured;                       // plain1's track gain
  } cases[] = {
      {"measured", {"--replaygain"}, {"-3.25 dB", "", ""}, true},
      {"not measured", {}, {"-3.25 dB", "", ""}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = MakeFolder(dir_.file(c.Name));
    std::vector<std::string> argv = {Cli, "-q", "--separate", "-o", folder + "/"};
    argv.insert(argv.end(), c.Options.begin(), c.Options.end());
    argv.insert(argv.end(), sources.begin(), sources.end());
    const ProgramResult run = RunBare({}, argv);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The notice must appear when measuring was asked for and must not appear otherwise; comparing
    // the search's result with c.Measured checks both. It names the sources' folder, where 1 of 3
    // files brings its own album values.
    EXPECT_EQ(run.Output.find("No album gain measured for " + dir_.path() + "/: 1 of its 3") !=
                  std::string::npos,
              c.Measured)
        << run.Output;
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string output = folder + "/" + fs::path(sources[i]).stem().string() + ".mp4";
      EXPECT_EQ(FormatTag(Probe(output), "replaygain_album_gain"), c.AlbumGains[i]) << output;
      if (HaveMutagen()) {
        EXPECT_EQ(MutagenFreeform(output)["replaygain_album_gain"], c.AlbumGains[i]) << output;
      }
    }
    // In the measured case plain1 still gets its own track gain: just the album's values are held
    // back.
    EXPECT_EQ(FormatTag(Probe(folder + "/plain1.mp4"), "replaygain_track_gain").empty(),
              !c.Measured);
  }
}

// A cover larger than --cover-max is scaled down in its type, a smaller one carried byte for
// byte; a source without a picture takes the cover beside it and says so. The picture as
// TagLib, mutagen and exiftool extract it, its size and type as ImageMagick reads them.
TEST_F(TagsEndToEnd, CoversAreScaledDownAndTakenFromBesideTheSource) {
  const auto picture = [this](const std::string &name, const char *size) {
    MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", std::string("testsrc=s=") + size,
             "-frames:v", "1", "-q:v", "8", dir_.file(name)});
    return dir_.file(name);
  };
  // Two pictures above the limit of 500 pixels and two below it. Scaling keeps the proportions:
  // 1600x1200 times 500/1600 gives 500x375, and 1000x1000 gives 500x500.
  const std::string large = picture("large.jpg", "1600x1200"),
                    square = picture("square.png", "1000x1000"),
                    small = picture("small.jpg", "320x240"),
                    smallPng = picture("small.png", "240x320");
  struct Case {
    const char *Name;
    const char *Extension;
    std::string Embedded; // a picture in the source's tags; none when empty
    std::string Beside;   // the name of a copy of `From` beside the source
    std::string From;
    // Empty means that the cover must be the original picture, byte for byte.
    std::string Identified; // ImageMagick's "type width height" of the cover, a JPEG's quality
    // Empty means that the word "cover" may not appear in the output at all. A message may hold
    // the source's name, so such a case should not have that word in its own name.
    std::string Said;       // on standard error
  };
  // The last row has a picture in the tags and another beside the file: the embedded one wins,
  // without a message. "Cover.PNG" checks that a name with capitals is found too.
  const std::vector<Case> cases = {
      {"flac_scaled", ".flac", large, "", "", "JPEG 500 375 90",
       "The cover art of flac_scaled.flac was scaled from 1600x1200 to 500x375 pixels."},
      {"ape_png_scaled", ".ape", square, "", "", "PNG 500 500", "to 500x500 pixels."},
      {"mp3_folder_jpg_beside", ".mp3", "", "folder.jpg", large, "JPEG 500 375 90",
       "mp3_folder_jpg_beside.mp3 holds no cover art; folder.jpg beside it was taken."},
      {"flac_small_cover_png_beside", ".flac", "", "Cover.PNG", smallPng, "", "Cover.PNG beside"},
      {"mp3_small_embedded", ".mp3", small, "folder.jpg", large, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder for each case, so that a picture laid beside one source is not found beside
    // another.
    const std::string folder = MakeFolder(dir_.file(c.Name));
    const std::string source = folder + "/" + c.Name + c.Extension;
    if (std::string(c.Extension) == ".ape") {
      MakeTone(dir_.file("cover.wav"), 0.2);
      MustRun({"jmac", "c2", dir_.file("cover.wav"), dir_.file("plain.ape")});
      WriteTextFile(source, ReadTextFile(dir_.file("plain.ape")) +
                                ApeTag({{"Title", "T"},
                                        {"Cover Art (Front)", "front.png" + std::string(1, '\0') +
                                                                  ReadTextFile(c.Embedded)}}));
    } else {
      // metaflac's picture argument is type, MIME type, description, size and file, divided by
      // bars. Type 3 is the front cover, and the fields left empty are read from the picture. For
      // MP3, FFmpeg adds the picture as a second stream marked as attached.
      MakeTone(source, 0.2);
      if (!c.Embedded.empty() && std::string(c.Extension) == ".flac")
        MustRun({"metaflac", "--import-picture-from=3||||" + c.Embedded, source});
      if (!c.Embedded.empty() && std::string(c.Extension) == ".mp3") {
        const std::string tagged = source + ".tagged.mp3";
        MustRun({"ffmpeg", "-v", "error", "-i", source, "-i", c.Embedded, "-map", "0", "-map", "1",
                 "-c", "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3", tagged});
        fs::rename(tagged, source);
      }
    }
    if (!c.Beside.empty())
      fs::copy_file(c.From, folder + "/" + c.Beside);
    const std::string out = dir_.file(std::string(c.Name) + ".m4a");
    // Run with -q on purpose: the messages about covers are expected all the same.
    const ProgramResult run = RunBare({}, {Cli, "-q", "--cover-max", "500", "-o", out, source});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    if (!c.Said.empty()) {
      EXPECT_NE(run.Output.find(c.Said), std::string::npos) << run.Output;
    } else {
      EXPECT_EQ(run.Output.find("cover"), std::string::npos) << run.Output;
    }
    const std::string cover = TagLibTags(out)["covr"];
    ASSERT_FALSE(cover.empty());
    if (HaveMutagen()) {
      EXPECT_TRUE(MutagenTags(out)["covr"] == cover) << "mutagen";
    }
    // An empty result leaves this reader out instead of failing. That a cover is there at all has
    // been settled with TagLib above.
    if (const std::string exiftool = ExiftoolCover(out); !exiftool.empty()) {
      EXPECT_TRUE(exiftool == cover) << "exiftool";
    }
    if (c.Identified.empty()) {
      // The same preference as in the program: the embedded picture where there is one, else the
      // one beside the source.
      const std::string &original = c.Embedded.empty() ? c.From : c.Embedded;
      EXPECT_TRUE(cover == ReadTextFile(original)) << "byte for byte";
      continue;
    }
    WriteTextFile(dir_.file("cover.pic"), cover);
    // The quality is asked for JPEG alone, in line with the expected texts: "JPEG 500 375 90" has
    // a fourth field and "PNG 500 500" has not.
    const std::string format = c.Identified.rfind("JPEG", 0) == 0 ? "%m %w %h %Q" : "%m %w %h";
    const ProgramResult identified =
        RunProgram({"identify", "-format", format, dir_.file("cover.pic")});
    EXPECT_EQ(identified.Output, c.Identified);
    EXPECT_TRUE(fs::is_empty(tmp_));
  }
}

// A picture that can't be carried: the file converts with its tags, without the picture, and
// says why even with -q: 50 MB left in the source, a damaged JPEG left out by the tagger.
TEST_F(TagsEndToEnd, ACoverThatCannotBeCarriedIsLeftOutAndTheUserIsTold) {
  if (!HaveMutagen())
    GTEST_SKIP() << "python3-mutagen is not installed";
  // Picture is a Python expression pasted into the script, because 50 MB could not be passed as an
  // argument. Both start with the first three bytes of a JPEG. The huge one has 3 + 50 × 1024 ×
  // 1024 = 52428803 bytes, the figure in the message; the damaged one has 1027 bytes, well under
  // the limit, so it gets as far as the tagger.
  const struct {
    const char *Name, *Picture, *Said;
  } cases[] = {
      {"huge.mp3", "b'\\xff\\xd8\\xff' + bytes(50 * 1024 * 1024)",
       "The cover art of huge.mp3 (52428803 bytes) is larger than 16 MB and was not carried."},
      {"damaged.mp3", "b'\\xff\\xd8\\xff' + bytes(range(256)) * 4",
       "is not a readable picture; the cover is left out"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string mp3 = dir_.file(c.Name);
    MakeTone(mp3, 0.3);
    MustRun({"/usr/bin/python3", "-c",
             std::string("import sys\n"
                         "from mutagen.id3 import ID3, TIT2, APIC\n"
                         "tags = ID3()\n"
                         "tags.add(TIT2(encoding=3, text=['Kept']))\n"
                         "tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=") +
                 c.Picture + "))\ntags.save(sys.argv[1], v2_version=4)\n",
             mp3});
    const std::string out = dir_.file("out.m4a");
    fs::remove(out);
    ProgramResult run = RunBare({}, {Cli, "-q", "-o", out, mp3});
    // Output is cut to 2000 characters in the failure messages, so that picture data printed by
    // mistake would not flood the log.
    ASSERT_EQ(run.ExitCode, 0) << run.Output.substr(0, 2000);
    EXPECT_NE(run.Output.find(c.Said), std::string::npos) << run.Output.substr(0, 2000);
    Mp4Tags taglib = TagLibTags(out);
    // The title shows that losing the cover did not cost the other tags, and the count below that
    // no empty cover atom was written in its place.
    EXPECT_EQ(taglib["©nam"], "Kept");
    EXPECT_EQ(taglib.count("covr"), 0u);
    EXPECT_TRUE(fs::is_empty(tmp_));
  }
}

} // namespace
