// The codec tools driven end to end by vorlix-cli, as the conversion job runs them.
#include "ToolTesting.h"
#include "CaseName.h"
#include "Processes.h"
#include "TempDir.h"
#include "Tone.h"
#include "WavFile.h"
#include "ToolTrap.h"

#include <QJsonArray>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const std::string Cli = BuiltProgram("vorlix-cli");

// Puts the program before its arguments and leaves judging the exit code to the caller, as some
// tests expect a failure.
ProgramResult RunCli(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {Cli};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// googletest makes a new fixture object for each test, so every test works in a folder of its own
// and no file passes from one to the next.
class ToolEndToEnd : public testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a build without the program reports
    // skipped tests and not failed ones.
    if (access(Cli.c_str(), X_OK) != 0)
      GTEST_SKIP() << "vorlix-cli is not built";
  }
  TempDir dir_;
};

} // namespace

TEST_F(ToolEndToEnd, CombinedWavFilesBecomeOneFileWithAChapterPerSource) {
  const std::string a = dir_.file("one.wav"), b = dir_.file("two.wav"), c = dir_.file("three.wav");
  MakeWav(a, 44100, 2, 57331);
  MakeWav(dir_.file("two16.wav"), 44100, 2, 30001);
  // The middle source becomes 24-bit while its neighbours stay as MakeWav wrote them, so the join
  // has to cope with a change of header form between sources.
  MustRun({"ffmpeg", "-v", "error", "-i", dir_.file("two16.wav"), "-c:a", "pcm_s24le",
           b}); // extensible
  MakeWav(c, 44100, 2, 88217);
  const std::string out = dir_.file("Album.m4a");
  ProgramResult r = RunCli({"--type", "m4a", "-o", out, a, b, c});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  ProgramResult decode = DecodeCheck(out);
  EXPECT_EQ(decode.ExitCode, 0);
  EXPECT_EQ(decode.Output, "");
  const QJsonObject probe = Probe(out);
  // 175549 samples: nothing is added or lost where one source meets the next.
  EXPECT_EQ(AudioDurationTs(probe), 57331 + 30001 + 88217);
  // Each chapter starts where the sources before it end: 0, 1.300 and 1.980 seconds.
  const std::vector<double> expected = {0.0, 57331 / 44100.0, (57331 + 30001) / 44100.0};
  const std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(starts[i], expected[i], 0.001) << "chapter " << i + 1;
  // The WAV sources' titles come from their file names.
  EXPECT_EQ(ChapterTitles(probe), (std::vector<std::string>{"one", "two", "three"}));
  // No source has an album tag here, so the file takes the first source's title.
  EXPECT_EQ(FormatTag(probe, "title"), "one");
  int menus = 0;
  for (const auto &line : MediaInfoLines(out))
    menus += line.rfind("Menu #", 0) == 0;
  // rfind from position 0 matches only at the start of a line. mediainfo numbers its headings only
  // when there are several of a kind, so a single menu would count as 0 here, not 1.
  EXPECT_EQ(menus, 2);
}

// A source above the rate players decode is encoded at one they do, unless --rate says
// otherwise: to the exact length at the new rate, each chapter at its source's first sample.
TEST_F(ToolEndToEnd, SourcesAreEncodedAtARatePlayersDecode) {
  // One row per rate choice: Extension picks the program that makes the sources, Options go to
  // vorlix-cli ahead of the rest, and Encoded is the rate the output must have. Name also becomes
  // part of the file names, so the rows can share one folder.
  const struct {
    const char *Name;
    const char *Extension;
    int Rate;
    std::vector<std::string> Options;
    int Encoded;
  } cases[] = {
      {"flac_96k", ".flac", 96000, {}, 48000},
      {"flac_176k", ".flac", 176400, {}, 44100},
      {"flac_96k_kept", ".flac", 96000, {"--rate", "keep"}, 96000},
      {"ape_88k", ".ape", 88200, {}, 44100},
      {"ape_96k_at_44k", ".ape", 96000, {"--rate=44100"}, 44100},
      {"mp3_48k_at_44k", ".mp3", 48000, {"--rate", "44100"}, 44100},
      {"mp3_44k_as_it_is", ".mp3", 44100, {}, 44100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The odd few samples make the halving inexact: at 96000 Hz the lengths are 57607 and 38403,
    // which are 28803.5 and 19201.5 samples at 48000 Hz.
    const int64_t lengths[] = {c.Rate * 3 / 5 + 7, c.Rate * 2 / 5 + 3};
    std::vector<std::string> args = c.Options;
    // The output path goes in last, before the two sources are appended, so it is args[args.size()
    // - 3] once the loop is done.
    args.insert(args.end(), {"-q", "--type", "m4a", "-o", dir_.file(std::string(c.Name) + ".m4a")});
    for (int i = 0; i < 2; ++i) {
      // src.wav is written anew for each source, but the index in the source's own name keeps the
      // first from being overwritten by the second.
      const std::string wav = dir_.file("src.wav"),
                        source = dir_.file(c.Name + std::to_string(i) + c.Extension);
      MakeWav(wav, c.Rate, 2, lengths[i]);
      if (std::string(c.Extension) == ".ape")
        MustRun({"jmac", "c2", wav, source});
      else if (std::string(c.Extension) == ".mp3")
        MustRun({"lame", "--quiet", "-b", "192", wav, source});
      else
        MustRun({"sox", wav, source});
      args.push_back(source);
    }
    const ProgramResult r = RunCli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const QJsonObject probe = Probe(args[args.size() - 3]);
    EXPECT_EQ(probe["streams"].toArray()[0].toObject()["sample_rate"].toString().toInt(),
              c.Encoded);
    // Rounds half up in integers: 57607 samples at 96000 Hz become (57607 * 48000 + 48000) / 96000
    // = 28804.
    const auto atEncoded = [&](int64_t samples) {
      return (samples * c.Encoded + c.Rate / 2) / c.Rate;
    };
    const std::vector<double> starts = ChapterStartsSeconds(probe);
    ASSERT_EQ(starts.size(), 2u);
    // lame's decoder gives back the samples it was given, less or more a frame's padding.
    const bool exact = std::string(c.Extension) != ".mp3";
    if (exact) {
      // Each source is rounded by itself and then added: 28804 + 19202 = 48006, where rounding the
      // joined 96010 samples would give 48005.
      EXPECT_EQ(AudioDurationTs(probe), atEncoded(lengths[0]) + atEncoded(lengths[1]));
      EXPECT_NEAR(starts[1], double(atEncoded(lengths[0])) / c.Encoded, 0.001);
    } else {
      // An MP3 frame of 1152 samples lasts 0.026 seconds at 44100 Hz, so the tolerance is about
      // two frames over both sources.
      EXPECT_NEAR(double(AudioDurationTs(probe)) / c.Encoded,
                  double(lengths[0] + lengths[1]) / c.Rate, 0.05);
      EXPECT_NEAR(starts[1], double(lengths[0]) / c.Rate, 0.05);
    }
    EXPECT_EQ(DecodeCheck(args[args.size() - 3]).Output, "");
  }
}

TEST_F(ToolEndToEnd, SeparateModeMakesOneFileWithOneChapterPerSource) {
  MakeWav(dir_.file("plain.wav"), 44100, 2, 20000);
  // Three kinds of source with three different lengths, so that outputs swapped between sources
  // would show in the sample counts.
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", dir_.file("tagged.flac"), "synth",
           "30000s", "sine", "330"});
  // The title has a letter outside ASCII and the track number its total, both of which must come
  // through unchanged.
  MustRun({"metaflac", "--set-tag=TITLE=Sông", "--set-tag=ARTIST=Band", "--set-tag=ALBUM=Live",
           "--set-tag=TRACKNUMBER=3/12", "--set-tag=DATE=1999", dir_.file("tagged.flac")});
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", "-t", "wavpcm",
           dir_.file("ape-src.wav"), "synth", "25000s", "pinknoise", "gain", "-6"});
  MustRun({"jmac", "c2", dir_.file("ape-src.wav"), dir_.file("monkey.ape")});
  // A folder of its own for the outputs, so that the listing below holds no sources.
  MustRun({"mkdir", dir_.file("out")});
  ProgramResult r =
      RunCli({"--separate", "--type", "mp4", "-o", dir_.file("out"), dir_.file("plain.wav"),
              dir_.file("tagged.flac"), dir_.file("monkey.ape")});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(FolderEntries(dir_.file("out")),
            (std::set<std::string>{"plain.mp4", "tagged.mp4", "monkey.mp4"}));

  const std::pair<const char *, int64_t> lengths[] = {
      {"plain", 20000}, {"tagged", 30000}, {"monkey", 25000}};
  for (const auto &[name, samples] : lengths) {
    const QJsonObject probe = Probe(dir_.file("out/" + std::string(name) + ".mp4"));
    EXPECT_EQ(AudioDurationTs(probe), samples) << name;
    EXPECT_EQ(ChapterStartsSeconds(probe).size(), 1u) << name;
  }
  const QJsonObject tagged = Probe(dir_.file("out/tagged.mp4"));
  EXPECT_EQ(FormatTag(tagged, "title"), "Sông");
  EXPECT_EQ(FormatTag(tagged, "artist"), "Band");
  EXPECT_EQ(FormatTag(tagged, "album"), "Live");
  EXPECT_EQ(FormatTag(tagged, "track"), "3/12");
  EXPECT_EQ(FormatTag(tagged, "date"), "1999");
  // The chapter is named by the source's title tag, not by its file name as for an untagged WAV.
  EXPECT_EQ(ChapterTitles(tagged), std::vector<std::string>{"Sông"});
}

// RF64, BW64 and Wave64 are WAV sources whatever their name, and every WAV source converts to
// its exact length: the data chunk's size ends the audio, a damaged chunk after it is no audio.
TEST_F(ToolEndToEnd, EveryFormOfWavConvertsToItsExactLength) {
  MakeWav(dir_.file("a.wav"), 44100, 2, 57331, {"-b", "16", "-t", "wavpcm"});
  // Without "always" ffmpeg would write plain RIFF for so small a file.
  MustRun({"ffmpeg", "-v", "error", "-i", dir_.file("a.wav"), "-rf64", "always", "-c:a", "copy",
           dir_.file("rf64.wav")});
  std::string bw64 = ReadTextFile(dir_.file("rf64.wav"));
  ASSERT_EQ(bw64.substr(0, 4), "RF64");
  // replace changes bw64 itself and returns it: the first four bytes are all that sets this file
  // apart from the RF64 one.
  WriteTextFile(dir_.file("bw64.wav"), bw64.replace(0, 4, "BW64"));
  MakeWav(dir_.file("sox.w64"), 48000, 2, 30001, {"-b", "24", "-t", "w64"});
  // Here and in rf64-named.w64 the extension names the other format, so only a look at the content
  // finds the right one.
  MakeWav(dir_.file("w64-named.wav"), 22050, 1, 20011, {"-b", "16", "-t", "w64"});
  // -f wav overrides the format ffmpeg would choose from the .w64 extension.
  MustRun({"ffmpeg", "-v", "error", "-i", dir_.file("a.wav"), "-rf64", "always", "-c:a", "copy",
           "-f", "wav", dir_.file("rf64-named.w64")});
  // 8-bit 11025 Hz mono, 14083 bytes of data, then a chunk whose size runs past the end.
  MakeWav(dir_.file("damaged.wav"), 11025, 1, 14083, {"-b", "8", "-t", "wavpcm"});
  std::string damaged = ReadTextFile(dir_.file("damaged.wav"));
  ASSERT_EQ(damaged.size(), 44u + 14083 + 1); // the pad byte
  // The chunk claims 65536 bytes and 136 follow. The data before it has an odd size, so a reader
  // that took the pad byte for audio would give 14084 samples.
  damaged += "LIST" + Le32Bytes(0x10000) + std::string(136, '\x55');
  // The RIFF size is set to the new length, 14272 - 8 = 14264, which leaves the LIST size as the
  // one wrong number in the file.
  damaged.replace(4, 4, Le32Bytes(uint32_t(damaged.size() - 8)));
  WriteTextFile(dir_.file("damaged.wav"), damaged);
  MustRun({"mkdir", dir_.file("out")});

  // The outputs are named after the sources without their extensions, so these stems must differ
  // for all six to fit in one folder.
  const std::pair<const char *, int64_t> lengths[] = {{"rf64", 57331},       {"bw64", 57331},
                                                      {"sox", 30001},        {"w64-named", 20011},
                                                      {"rf64-named", 57331}, {"damaged", 14083}};
  std::vector<std::string> args = {"--separate", "--type", "m4a", "-o", dir_.file("out")};
  for (const char *name :
       {"rf64.wav", "bw64.wav", "sox.w64", "w64-named.wav", "rf64-named.w64", "damaged.wav"})
    args.push_back(dir_.file(name));
  ProgramResult r = RunCli(args);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  for (const auto &[name, samples] : lengths) {
    const std::string out = dir_.file("out/" + std::string(name) + ".m4a");
    EXPECT_EQ(AudioDurationTs(Probe(out)), samples) << name;
    EXPECT_EQ(DecodeCheck(out).Output, "") << name;
  }
}

TEST_F(ToolEndToEnd, AMegabyteTitleIsCutToOneArgumentToldAndEveryOtherTagArrives) {
  // One argument over 128 KiB and the tagger would not start at all.
  std::string title = "abcd"; // puts the cut inside a Ç
  // The literal is split because a hex escape takes every hex digit after it: the "a" would become
  // part of \x87. Each round adds 7 bytes, and 4 + 149796 * 7 is 1048576 exactly, the size the
  // message below names.
  while (title.size() < (1u << 20))
    title +=
        "\xC3\x87"
        "a va ";
  // The title goes through a metadata file because it is too long for ffmpeg's own command line as
  // well.
  WriteTextFile(dir_.file("tags.txt"),
                ";FFMETADATA1\ntitle=" + title + "\nartist=Band\nalbum=Live\n");
  const std::string wav = dir_.file("tone.wav"), mp3 = dir_.file("long title.mp3"),
                    second = dir_.file("second.mp3");
  MakeWav(wav, 44100, 2, 10000);
  MustRun({"lame", "--quiet", wav, dir_.file("plain.mp3")});
  // -map_metadata 1 takes the tags from the second input, the text file, while the audio is copied
  // from the first.
  MustRun({"ffmpeg", "-v", "error", "-i", dir_.file("plain.mp3"), "-i", dir_.file("tags.txt"),
           "-map_metadata", "1", "-c", "copy", mp3});
  MustRun({"lame", "--quiet", "--tt", "Second", "--ta", "Band", "--tl", "Live", wav, second});
  const std::string out = dir_.file("Album.m4a");
  ProgramResult r = RunCli({"--type", "m4a", "-o", out, mp3, second});
  ASSERT_EQ(r.ExitCode, 0) << r.Output.substr(0, 2000);

  // "-meta:Title=" and the value within 128 KiB less the NUL: 131059 bytes of value would end
  // inside a Ç, so whole characters give one byte less. The chapter track then holds 65535.
  EXPECT_NE(r.Output.find("The Title of long title.mp3 (1048576 bytes) was cut to 131058 bytes"),
            std::string::npos)
      << r.Output.substr(r.Output.size() > 3000 ? r.Output.size() - 3000 : 0);
  EXPECT_NE(r.Output.find("Warning: the title of chapter 1 (131058 bytes) is cut to 65535 bytes"),
            std::string::npos);
  // The plain cut needs no step back to a whole character: 65535 - 4 leaves 4 after division by 7,
  // which is just behind "Ç", "a" and a blank.
  const std::string cut = title.substr(0, 65535);
  const QJsonObject probe = Probe(out);
  EXPECT_EQ(FormatTag(probe, "title"), "Live"); // a combined file is named after its album
  EXPECT_EQ(FormatTag(probe, "artist"), "Band");
  EXPECT_EQ(FormatTag(probe, "album"), "Live");
  const std::vector<std::string> chapters = ChapterTitles(probe);
  ASSERT_EQ(chapters.size(), 2u);
  // Compared inside EXPECT_TRUE so that a failure prints a size and not two titles of 64 KiB.
  EXPECT_TRUE(chapters[0] == cut) << chapters[0].size() << " bytes";
  EXPECT_EQ(chapters[1], "Second");
  bool shown = false;
  // Looks for a line that ends in the title, whatever mediainfo puts before it.
  for (const auto &line : MediaInfoLines(out))
    shown = shown || (line.size() > cut.size() &&
                      line.compare(line.size() - cut.size(), cut.size(), cut) == 0);
  EXPECT_TRUE(shown) << "mediainfo reads the same title";
}

// Every title fits one argument, but together they would not fit a program's start (512 KiB
// of arguments and environment under a 2 MiB stack): the longest are cut, each at a character
// boundary, and every chapter arrives.
TEST_F(ToolEndToEnd, ManyLongTitlesAreCutToFitOneProgramStart) {
  // prlimit sets the stack limit and then becomes vorlix-cli, whose child programs inherit it.
  // Linux allows arguments and environment a quarter of that limit.
  std::vector<std::string> titles,
      args = {"prlimit", "--stack=2097152", Cli, "--type", "m4a", "-o", dir_.file("Long.m4a")};
  // Twelve titles of 100 KiB make about 1.2 MB, more than twice the room, though each is below the
  // 128 KiB of a single argument.
  for (int i = 0; i < 12; ++i) {
    std::string title = std::to_string(i) + " ";
    // The number in front is 2 bytes long with its blank up to 9 and 3 bytes from 10 on, so the
    // two-byte letters start at even offsets in some titles and at odd ones in others.
    while (title.size() < 100 * 1024)
      title += "\xC3\xA9"; // é
    const std::string flac = dir_.file("t" + std::to_string(10 + i) + ".flac");
    MakeTone(flac, 0.1);
    MustRun({"metaflac", "--set-tag=TITLE=" + title, "--set-tag=ALBUM=Long", flac});
    titles.push_back(title);
    args.push_back(flac);
  }
  ProgramResult r = RunProgram(args);
  ASSERT_EQ(r.ExitCode, 0) << r.Output.substr(r.Output.size() > 3000 ? r.Output.size() - 3000 : 0);
  EXPECT_NE(r.Output.find("The Title of t10.flac (" + std::to_string(titles[0].size()) +
                          " bytes) was cut to "),
            std::string::npos);
  EXPECT_EQ(r.Output.find("Warning: "), std::string::npos) << "the chapter track holds them whole";

  const std::vector<std::string> chapters = ChapterTitles(Probe(dir_.file("Long.m4a")));
  ASSERT_EQ(chapters.size(), titles.size());
  std::size_t carried = 0;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE("chapter " + std::to_string(i + 1));
    // The lower bound keeps the cut shared out: no title may be sacrificed to leave the others
    // long.
    EXPECT_GT(chapters[i].size(), 20u * 1024);
    EXPECT_LT(chapters[i].size(), titles[i].size());
    EXPECT_TRUE(titles[i].compare(0, chapters[i].size(), chapters[i]) == 0);
    // QString puts a replacement character where UTF-8 is broken, so the round trip gives the same
    // bytes only if the cut fell between characters.
    EXPECT_TRUE(QString::fromUtf8(chapters[i]).toUtf8().toStdString() == chapters[i]);
    carried += chapters[i].size();
  }
  // 1 << 19 is 512 KiB, the whole room: the titles alone must stay below it.
  EXPECT_LT(carried, 1u << 19);
}

// The name is all a row needs: the test picks its setup by it, and a name it doesn't compare falls
// to the last branch, the unwritable folder.
struct CliBadCase {
  const char *Name;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// beside the one ToolEndToEnd already has.
class ToolEndToEndRefuses : public ToolEndToEnd, public testing::WithParamInterface<CliBadCase> {};

TEST_P(ToolEndToEndRefuses, BadInputFailsAndLeavesNoFile) {
  const std::string name = GetParam().Name;
  const std::string good = dir_.file("good.wav"), bad = dir_.file("bad.wav");
  MakeWav(good, 44100, 2, 44100);
  // The good file comes first, so in the two cases that keep this list the job meets the bad
  // source only after a usable one.
  std::vector<std::string> sources = {good, bad};
  std::string out = dir_.file("out.m4a");
  if (name == "text_named_wav") {
    WriteTextFile(bad, "not audio\n");
    sources = {bad};
  } else if (name == "wav_cut_in_half") {
    // The header stays whole and still gives the full data size, with about half of the samples
    // behind it.
    const std::string whole = ReadTextFile(good);
    std::ofstream(bad, std::ios::binary) << whole.substr(0, whole.size() / 2);
  } else if (name == "mixed_sample_rates") {
    MakeWav(bad, 48000, 2, 48000);
  } else {
    // The audio is fine in this case; only the folder of the output is at fault.
    MakeWav(bad, 44100, 2, 1000);
    MustRun({"mkdir", dir_.file("locked")});
    MustRun({"chmod", "0555", dir_.file("locked")});
    // Root may write despite mode 0555, and the run would then succeed, so the case is skipped
    // there.
    if (access(dir_.file("locked").c_str(), W_OK) == 0)
      GTEST_SKIP() << "running with rights that ignore folder permissions";
    out = dir_.file("locked/out.m4a");
  }
  // Taken after the setup, so that any difference afterwards comes from the run itself.
  const auto before = FolderEntries(dir_.path());
  std::vector<std::string> args = {"--type", "m4a", "-o", out};
  args.insert(args.end(), sources.begin(), sources.end());
  ProgramResult r = RunCli(args);
  EXPECT_NE(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(r.Output.empty());
  EXPECT_EQ(FolderEntries(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolEndToEndRefuses,
                         testing::Values(CliBadCase{"text_named_wav"},
                                         CliBadCase{"wav_cut_in_half"},
                                         CliBadCase{"mixed_sample_rates"},
                                         CliBadCase{"unwritable_folder"}),
                         NamedRow());

TEST_F(ToolEndToEnd, AbortDuringEncodingLeavesNoFile) {
  // Five minutes of audio, to give the encoder work enough to be caught at.
  MakeWav(dir_.file("long.wav"), 44100, 2, 44100 * 300);
  MustRun({"mkdir", dir_.file("out")});
  // The log lies outside the output folder, which must be empty at the end.
  const std::string log = dir_.file("cli.log");
  const pid_t cli =
      StartProgramStopped({Cli, "-o", dir_.file("out/x.m4a"), dir_.file("long.wav")}, log);
  ASSERT_GT(cli, 0);
  // The encoder is at work once it writes its output, still without a name. vorlix-cli aborts
  // the job on SIGINT: the job kills the encoder's process group and deletes the output name.
  // The encoder is held there, so that it is still at work when the signal comes.
  ToolTrap trap(cli);
  // The condition already holds at 0 bytes, so the encoder can be caught before its first write;
  // only a negative result keeps the trap waiting, for at most 60000 ms.
  const bool encoding =
      trap.HoldWhen(
          "neroAacEnc.exe",
          [&](pid_t encoder) { return BytesWrittenIn(encoder, dir_.file("out")) >= 0; }, 60000) > 0;
  // No signal without a held encoder: it would test an abort at some other moment.
  if (encoding)
    kill(cli, SIGINT);
  trap.Release();
  const int code = WaitExit(cli, std::chrono::seconds(60));
  // Asserted only after the release and the wait, as an earlier return would leave the test with
  // vorlix-cli still running.
  ASSERT_TRUE(encoding) << "the encoder never wrote its output\n" << ReadTextFile(log);
  // 128 + 2, the shell's convention for a program ended by SIGINT.
  EXPECT_EQ(code, 130) << ReadTextFile(log);
  EXPECT_TRUE(FolderEntries(dir_.file("out")).empty());
}
