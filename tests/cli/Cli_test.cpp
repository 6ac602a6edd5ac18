// vorlix-cli end to end: a copy of it in a program folder of the test's own, beside scripted
// tools, and the real tools of the build where they exist.
#include <gtest/gtest.h>

#include <QDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <pty.h>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeTool.h"
#include "Tone.h"
#include "RunProgram.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WaitFor.h"
#include "WavFile.h"

// Runs vorlix-cli as a child process and judges it by its exit code, its two output streams, the
// files it leaves and the arguments its tools were called with. The fixture copies the program
// into a temporary bin folder. Tools() puts a scripted encoder and tagger beside that copy, Cli()
// runs it, and EncArgs() and TagArgs() read back what the scripts recorded. Tools() therefore
// comes before a run that encodes, and a recording is deleted where a second run in the same test
// would add to it. Some tests run the build's own program with the real tools instead.
extern char **environ;

namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// Code stays -1 when the program could not be started, a value that none of the expected exit
// codes (0, 1, 2 and 130) can match.
struct Result {
  int Code = -1;
  std::string Out;    // standard output: the results
  std::string Err;    // standard error: the log, the progress and the errors
  std::string Output; // both
};

// Each test gets a fresh object, so folders, scripts and recordings are not shared between tests.
// Within one test they persist from run to run, which is why later runs may find a name taken or a
// recording already there.
class CliTest : public ::testing::Test {
protected:
  // TMPDIR already points at the tmp folder when this runs, since tmpdir_ is set during
  // construction; the folder itself is made only here, before any program starts.
  void SetUp() override {
    bin_ = dir_.file("bin");
    tmp_ = dir_.file("tmp");
    out_ = dir_.file("out");
    for (const auto &d : {bin_, tmp_, out_})
      fs::create_directory(d);
    // A copy, not a link: the driver looks for its tools beside its own file.
    cli_ = bin_ + "/vorlix-cli";
    fs::copy_file(BuiltProgram("vorlix-cli"), cli_);
    // The scripted encoder copies this file to its output path, so a finished output is known by
    // the text "encoded", and a missing or half-made one can be told from it.
    WriteTextFile(dir_.file("payload.mp4"), "encoded");
  }
  // Runs even after a failed ASSERT in the test body, so a temporary WAV left behind is reported
  // for failing, refused and interrupted runs too.
  void TearDown() override { EXPECT_TRUE(TempWavs(tmp_).empty()); }

  // encoderTail replaces the encoder's last step, the copy of the payload; a tail without such a
  // step makes no finished output. taggerTail is added after the tagger has recorded its
  // arguments. Calling this again within a test swaps both scripts, as the loops over encoder and
  // tagger behaviour do.
  void Tools(const std::string &encoderTail = "", const std::string &taggerTail = "") {
    // A tool that is not there yet is no error: fs::remove just returns false, so the first call
    // works like the later ones.
    for (const char *tool : {"/neroAacEnc.exe", "/neroAacTag.exe"})
      fs::remove(bin_ + tool);
    // The script records its arguments, prints six banner rows, reports 15 seconds processed and
    // pauses briefly. The percentage that tests expect follows from the length of their sources:
    // with 30 seconds of audio in all, 15 processed seconds are shown as 50%.
    MakeFakeTool(bin_, "neroAacEnc.exe",
                 "args0 " + dir_.file("enc.args") +
                     "\nrows 6 banner \ncr Processed 15 seconds...\nsleep 300\n" +
                     (encoderTail.empty() ? "copy-arg-after -of " + dir_.file("payload.mp4") + "\n"
                                          : encoderTail));
    MakeFakeTool(bin_, "neroAacTag.exe", "args0 " + dir_.file("tag.args") + "\n" + taggerTail);
  }
  // Makes missing parent folders, so a name such as "music/x/b.wav" is enough to build a tree. At
  // the default rate one second is 8000 data bytes, a figure the test of a cut-off file relies on.
  std::string Wav(const std::string &name, double seconds, std::uint32_t rate = 8000) {
    fs::create_directories(fs::path(dir_.file(name)).parent_path());
    return WriteSilentWav(dir_.file(name), seconds, rate, 1, 8);
  }
  // An empty program means the copy in bin_, which finds the scripted tools; RealCli() is passed
  // to use the real ones. Standard output and standard error go to separate files, so a test can
  // tell results from messages.
  Result Cli(Args args, const std::string &program = {}) {
    args.insert(args.begin(), program.empty() ? cli_ : program);
    const std::string log = dir_.file("cli.out"), err = dir_.file("cli.err");
    const pid_t pid = StartProgram(args, log, {}, err);
    Result r;
    // Without a process there is nothing to wait for, and Code keeps its -1.
    if (pid > 0)
      r.Code = WaitExit(pid, std::chrono::seconds(120));
    r.Out = ReadTextFile(log);
    r.Err = ReadTextFile(err);
    // The two streams are joined one after the other, not in the order of time. Checks on Output
    // can say that a text was printed, but not whether it came before a text of the other stream.
    r.Output = r.Out + r.Err;
    return r;
  }
  // The build's own vorlix-cli, beside the real decoders and codec tools.
  static std::string RealCli() { return std::string(VORLIX_BIN_DIR) + "/vorlix-cli"; }
  // The output file's hidden name while it is made shown as {work}.
  Args EncArgs() { return ShowWorkNames(ReadFakeArgs(dir_.file("enc.args"))); }
  // The scripted tools add to their recording, so two calls in a run give one flat list: the first
  // call's arguments, then the second's.
  Args TagArgs() { return ShowWorkNames(ReadFakeArgs(dir_.file("tag.args"))); }
  // An empty part is found in every text, so a caller with nothing to look for gets true.
  static bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  // Must stay above tmpdir_: members are initialised in the order of declaration, and tmpdir_'s
  // initialiser already asks dir_ for a path.
  TempDir dir_;
  std::string bin_, tmp_, out_, cli_;
  // The run's temporary files land in a folder of this test, where a leak shows.
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
};

// Exit code 2 stands for a command line that can't be obeyed, apart from 1 for files that could
// not be converted. The source is a good WAV in every case but the first, which has no arguments
// at all, so the options alone are the reason for the refusal.
TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::string a = Wav("a.wav", 1);
  // The cases cover numbers with trailing letters, values just outside a range, unknown words,
  // options that exclude each other, an option at the end without its value, an empty value after
  // the equals sign and a value given to a plain switch. {"-o", out_, a} names an existing folder,
  // without a slash at its end, where a combined run needs a file.
  const Args cases[] = {
      {},
      {"--bogus", a},
      {"--cbr", "100x", a},
      {"--cbr", "0", a},
      {"--br", "20", a},
      {"--br", "382", a},
      {"--quality", "123", a},
      {"--quality", "x", a},
      {"--type", "ogg", a},
      {"--cbr", "192", "--br", "128", a},
      {a, "-o"},
      {"-o", out_, a},
      {"--verify=yes", a},
      {"--type=ogg", a},
      {"--cbr=", a},
      {"--output=", a},
      {"--jobs", "0", a},
      {"--jobs", "x", a},
      {"--jobs=257", a},
      {a, "--jobs"},
      {"--rate", "96000", a},
      {"--rate=Keep", a},
      {"--cover-max", "-5", a},
      {"--cover-max", "40000", a},
      {"--cover-max=", a},
      {"--replaygain=1", a},
  };
  for (const Args &c : cases) {
    const Result r = Cli(c);
    EXPECT_EQ(r.Code, 2) << r.Output;
    EXPECT_TRUE(Has(r.Output, "vorlix-cli: ")) << r.Output;
  }
  const Result help = Cli({"--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_TRUE(Has(help.Output, "Usage: vorlix-cli")) << help.Output;
  EXPECT_FALSE(fs::exists(dir_.file("enc.args")));
}

// The sources last 10 and 20 seconds, so the 15 seconds the scripted encoder reports are half of
// the whole: hence "encoding 50%" below. The progress must be asked for, as the output here is a
// file and not a terminal.
TEST_F(CliTest, CombinedRunDrivesTheJobAndReportsEachStep) {
  Tools();
  const std::string a = Wav("a.wav", 10), b = Wav("b.wav", 20);
  const Result r = Cli({"-v", "--progress", a, b, "-o", out_ + "/Album.m4a"});
  ASSERT_EQ(r.Code, 0) << r.Output;
  const std::string mp4 = out_ + "/Album.m4a";
  // Each source is passed with its own -if, in the order of the command line, and -of gets the
  // hidden work name. Both the encoder and the tagger work on that file; the name the user asked
  // for appears only afterwards.
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a, "-if", b, "-of", WorkOf(mp4)}));
  EXPECT_EQ(TagArgs(),
            (Args{WorkOf(mp4), "-chapter:1", "-meta:Title=a", "-chapter:2", "-meta:Title=b"}));
  // The encoder was never given this path, so finding its payload here shows that the work file
  // was moved to the asked name.
  EXPECT_EQ(ReadTextFile(mp4), "encoded");
  EXPECT_EQ(r.Out, mp4 + "\n") << "the results alone, for | xargs";
  for (const std::string &part :
       Args{"Decoding: " + a, "  Title=\"a\"", "Decoded: " + a, "Decoded: " + b, "Encoding: " + mp4,
            "[2/2] encoding 50%", "Saved: " + mp4 + "\n"})
    EXPECT_TRUE(Has(r.Err, part)) << part << "\n" << r.Err;
  EXPECT_FALSE(Has(r.Output, "\r")) << "plain lines when not on a terminal";
}

TEST_F(CliTest, RateAndTypeOptionsReachTheEncoder) {
  Tools();
  const std::string a = Wav("a.wav", 1);
  // Rates are given in kbit/s and reach the encoder in bit/s: 66 becomes 66000. Quality digits
  // become the decimals of a fraction, with their count kept: 7 gives 0.7 and 50 gives 0.50.
  // "--rate auto" adds no argument, just like leaving the option out.
  const struct {
    Args Options;
    Args EncoderOptions;
    std::string Output;
  } cases[] = {
      {{}, {"-cbr", "192000"}, dir_.file("a.mp4")}, // beside the first source, named after it
      {{"--cbr", "66"}, {"-cbr", "66000"}, dir_.file("a-1.mp4")},
      {{"--br", "128"}, {"-br", "128000"}, dir_.file("a-2.mp4")},
      {{"--quality", "7"}, {"-q", "0.7"}, dir_.file("a-3.mp4")},
      {{"--quality", "50", "--type", "m4r"}, {"-q", "0.50"}, dir_.file("a.m4r")},
      {{"--type", "m4b"}, {"-cbr", "192000"}, dir_.file("a.m4b")},
      {{"--rate", "keep"}, {"-cbr", "192000", "-samplerate", "keep"}, dir_.file("a-4.mp4")},
      {{"--rate=44100", "--br", "100"},
       {"-br", "100000", "-samplerate", "44100"},
       dir_.file("a-5.mp4")},
      {{"--rate", "48000"}, {"-cbr", "192000", "-samplerate", "48000"}, dir_.file("a-6.mp4")},
      {{"--rate", "auto"}, {"-cbr", "192000"}, dir_.file("a-7.mp4")},
      {{"--replaygain", "--rate", "keep"},
       {"-cbr", "192000", "-samplerate", "keep", "-loudness"},
       dir_.file("a-8.mp4")},
  };
  for (const auto &c : cases) {
    // The scripted encoder adds to an existing recording, so without this EncArgs() would hold the
    // earlier cases' arguments as well.
    fs::remove(dir_.file("enc.args"));
    Args args = c.Options;
    args.push_back(a);
    const Result r = Cli(args);
    ASSERT_EQ(r.Code, 0) << r.Output;
    Args expected = c.EncoderOptions;
    for (const auto &part : Args{"-if", a, "-of", WorkOf(c.Output)})
      expected.push_back(part);
    EXPECT_EQ(EncArgs(), expected);
  }
}

// The scripted encoder prints its own summary row, and the program decides whether to pass it on.
// 238.4 of 285 is about 84% and must be said; 281.9 of 285 is about 99% and must not. The limit
// lies somewhere between the two.
TEST_F(CliTest, SaysTheBitRateReachedWhenItFallsShortOfTheAskedOne) {
  const std::string a = Wav("a.wav", 1);
  const struct {
    const char *Row;
    bool Said;
  } cases[] = {
      {"Average bit rate: 238.4 kbit/s (asked 285)", true},
      {"Average bit rate: 281.9 kbit/s (asked 285)", false},
  };
  for (const auto &c : cases) {
    // Clears the first case's x.m4a. Otherwise the second run would save under a free name such as
    // x-1.m4a.
    fs::remove_all(out_);
    fs::create_directory(out_);
    // Below the progress row, as the encoder ends it.
    Tools(std::string("write \\n\nprint ") + c.Row + "\ncopy-arg-after -of " +
          dir_.file("payload.mp4") + "\n");
    // Said even when quiet: the file is not what was asked for.
    const Result r = Cli({"-q", "--cbr", "285", "-o", out_ + "/x.m4a", a});
    ASSERT_EQ(r.Code, 0) << r.Output;
    EXPECT_EQ(
        Has(r.Err, "Average bit rate reached: 238.4 kbit/s (asked 285): " + out_ + "/x.m4a\n"),
        c.Said)
        << r.Output;
    // Checked on both streams with the shorter text, so that in the second case neither the
    // program's message nor the encoder's raw row may appear.
    EXPECT_EQ(Has(r.Output, "Average bit rate"), c.Said) << r.Output;
  }
}

// b.wav is made before a.wav, yet a.mp4 is expected first: files found in a folder are taken by
// name. Without -r the subfolder is left out, so c.wav gives nothing.
TEST_F(CliTest, SeparateRunWithAFolderAddsItsFilesOneLevelDeep) {
  Tools();
  const std::string b = Wav("music/b.wav", 1), a = Wav("music/a.wav", 1);
  Wav("music/deeper/c.wav", 1);
  WriteTextFile(dir_.file("music/notes.txt"), "x");
  // One file after another, so that the taggers are called in the files' order (by name).
  const Result r =
      Cli({"--separate", "--jobs", "1", "--no-title-from-name", "-o", out_, dir_.file("music")});
  EXPECT_EQ(r.Code, 0) << "notes.txt in the folder is no file not converted\n" << r.Output;
  EXPECT_EQ(ReadTextFile(out_ + "/a.mp4"), "encoded");
  EXPECT_EQ(ReadTextFile(out_ + "/b.mp4"), "encoded");
  EXPECT_FALSE(fs::exists(out_ + "/c.mp4"));
  // Two tagger calls in one flat list. With --no-title-from-name the chapter has no -meta:Title
  // after it, unlike in the combined run above, where the file name supplied one.
  EXPECT_EQ(TagArgs(),
            (Args{WorkOf(out_ + "/a.mp4"), "-chapter:1", WorkOf(out_ + "/b.mp4"), "-chapter:1"}));
  EXPECT_TRUE(Has(r.Err, "1 file(s) skipped, not a WAV/FLAC/MP3/APE file:\n  " +
                             dir_.file("music/notes.txt") + "\n"))
      << r.Err;
}

// What an album folder holds beside its audio is passed over, named once; its audio files
// that do not convert still fail the run.
TEST_F(CliTest, FilesFoundInAFolderAreSkippedWhenNoAudioAndFailWhenTheyDoNotConvert) {
  Tools();
  MakeFakeTool(bin_, "flac.exe", "print x.flac: ERROR while decoding data\nexit 1\n");
  // Code is the exit code expected, Skipped the names passed over in the order they are listed,
  // which is by name and not the order of Files. An empty Refusal means that every audio file in
  // the folder converts.
  struct Case {
    const char *Name;
    std::vector<std::pair<std::string, std::string>> Files; // beside a good WAV file
    int Code;
    std::vector<std::string> Skipped;
    std::string Refusal; // "name: reason" in the list of files not converted
  };
  // The cue sheet case must stay second: its expected message contains the path album2, and the
  // loop numbers the folders by position. The ":1:" in it is the line of the sheet at fault.
  const std::vector<Case> cases = {
      {"an album folder with its cover, log and notes",
       {{"cover.jpg", "\xFF\xD8\xFF"}, {"rip.log", "x"}, {"notes.txt", "x"}},
       0,
       {"cover.jpg", "notes.txt", "rip.log"},
       ""},
      // A cue sheet is a source: one that can't be read is a file not converted.
      {"a cue sheet that names no file",
       {{"album.cue", "FILE"}},
       1,
       {},
       "album.cue: " + dir_.file("album2/album.cue") + ":1: FILE names no file"},
      {"a WAV file too short",
       {{"cover.jpg", "j"}, {"short.wav", "RIFF"}},
       1,
       {"cover.jpg"},
       "short.wav: too short"},
      {"a FLAC file that does not decode",
       {{"x.flac", std::string(100, 'f')}},
       1,
       {},
       "x.flac: decoding failed: x.flac: ERROR while decoding data"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // n is raised here and used again for the WAV and the output name, so each case has its own
    // folder and an output name that is still free.
    const std::string album = dir_.file("album" + std::to_string(++n));
    Wav("album" + std::to_string(n) + "/01 good.wav", 1);
    for (const auto &[name, bytes] : c.Files)
      WriteTextFile(album + "/" + name, bytes);
    const Result r = Cli({"-o", out_ + "/a" + std::to_string(n) + ".mp4", album});
    EXPECT_EQ(r.Code, c.Code) << r.Output;
    EXPECT_EQ(r.Out, out_ + "/a" + std::to_string(n) + ".mp4\n") << "the album is converted";
    std::string note;
    if (!c.Skipped.empty())
      note = std::to_string(c.Skipped.size()) + " file(s) skipped, not a WAV/FLAC/MP3/APE file:\n";
    for (const std::string &name : c.Skipped)
      note += "  " + album + "/" + name + "\n";
    // For a case with nothing skipped the note is empty and this holds of itself; the check has
    // weight only where Skipped has entries.
    EXPECT_EQ(Has(r.Err, note), true) << r.Err;
    for (const std::string &name : c.Skipped) {
      const std::string path = album + "/" + name;
      // The first and the last place where the path occurs are the same, so it occurs once. That
      // it occurs at all was shown by the check of the note above.
      EXPECT_EQ(r.Err.find(path), r.Err.rfind(path)) << name << " is named once\n" << r.Err;
    }
    EXPECT_EQ(Has(r.Err, "not converted"), !c.Refusal.empty()) << r.Err;
    if (!c.Refusal.empty()) {
      EXPECT_TRUE(Has(r.Err, "  " + album + "/" + c.Refusal + "\n")) << r.Err;
    }
  }
}

// The two sources differ in their sample rate, 44100 and 48000, which one combined file can't
// hold. The steps after the table build on each other: the encoder is deleted part of the way
// through, so whatever needs it has to come before that.
TEST_F(CliTest, RefusedRunsExitWithOneAndSayWhy) {
  Tools();
  const std::string a = Wav("a.wav", 1, 44100), b = Wav("b.wav", 1, 48000);
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{a, b},
       "Mixed Sample Frequency audio file set detected.\nCannot convert this set of files to "
       "MP4.\n"},
      {{"--verify", a, b}, "Mixed Sample Frequency audio file set detected.\n"},
      {{dir_.file("missing.wav")}, "None of the files was accepted for conversion."},
      {{"--separate", dir_.file("missing.wav")}, "None of the files was accepted for conversion."},
  };
  for (const auto &c : cases) {
    const Result r = Cli(c.Args);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_TRUE(Has(r.Output, c.Message)) << r.Output;
  }
  // Checked after all four refused runs: none of them got as far as starting the encoder.
  EXPECT_FALSE(fs::exists(dir_.file("enc.args")));
  // When it happens, and again at the end, with the system's own words.
  const Result missing = Cli({dir_.file("missing.wav")});
  EXPECT_TRUE(
      Has(missing.Err, "vorlix-cli: " + dir_.file("missing.wav") + ": No such file or directory\n"))
      << missing.Err;
  EXPECT_TRUE(Has(missing.Err, "\n  " + dir_.file("missing.wav") + ": No such file or directory\n"))
      << missing.Err;

  const Result verified = Cli({"--verify", a});
  EXPECT_EQ(verified.Code, 0) << verified.Output;
  EXPECT_TRUE(QDir(QString::fromStdString(out_)).isEmpty());

  // From here on the program has no encoder. The run with one good file must fail and name that
  // file, although nothing is wrong with the file itself.
  fs::remove(bin_ + "/neroAacEnc.exe");
  const Result noEncoder = Cli({a});
  EXPECT_EQ(noEncoder.Code, 1);
  EXPECT_TRUE(Has(noEncoder.Output, "The encoder neroAacEnc.exe could not be started."))
      << noEncoder.Output;
  // Each file of a batch that made nothing is named.
  EXPECT_TRUE(Has(noEncoder.Err, "  " + a + ": the encoder failed (its reason above)\n"))
      << noEncoder.Err;
  // The encoder is still missing here, yet the reason given is the mixed rates: the set is refused
  // before the encoder would be needed.
  const Result mixed = Cli({a, b});
  for (const std::string &source : {a, b})
    EXPECT_TRUE(Has(mixed.Err, "  " + source + ": mixed sample rates\n")) << mixed.Err;
}

// Each case holds one tool in a long sleep, waits until that tool is known to run and then sends
// SIGINT. What must be left is the same in all three phases: no output, no work file, no temporary
// WAV, and the source untouched.
TEST_F(CliTest, InterruptInEveryPhaseAbortsWithoutSaving) {
  const std::string x = dir_.file("x.flac"), a = Wav("a.wav", 3), mp4 = out_ + "/Album.mp4";
  WriteTextFile(x, std::string(100, 'f'));
  // StartedWhen is the recording of the tool that sleeps. Its appearance proves that the phase was
  // reached, so the signal is not sent too early.
  const struct {
    const char *Phase;
    std::string EncoderTail, TaggerTail, FlacScript, StartedWhen;
  } cases[] = {
      // A decoder that is silent for long; its target WAV is removed after the abort.
      {"decoding", "", "", "args0 " + dir_.file("flac.args") + "\nsleep 200000\n",
       dir_.file("flac.args")},
      // The encoder has begun its output.
      {"encoding", "touch-arg-after -of\nsleep 200000\n", "", "", dir_.file("enc.args")},
      // A tagger that reports nothing and would take long.
      {"tagging", "", "sleep 200000\n", "", dir_.file("tag.args")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Phase);
    // A recording left from the case before would make the wait below end at once, and the signal
    // would arrive in the wrong phase.
    for (const char *file : {"enc.args", "tag.args", "flac.args"})
      fs::remove(dir_.file(file));
    Tools(c.EncoderTail, c.TaggerTail);
    Args args{cli_, a, "-o", mp4};
    // The FLAC file is put right after the program's name, ahead of the WAV. Only the decoding
    // case has it, since a WAV source alone needs no scripted decoder.
    if (!c.FlacScript.empty()) {
      MakeFakeTool(bin_, "flac.exe", c.FlacScript);
      args.insert(args.begin() + 1, x);
    }
    const std::string log = dir_.file("cli.log");
    const pid_t pid = StartProgram(args, log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(c.StartedWhen); }, 10000));
    if (!c.FlacScript.empty()) {
      // The decoder's target exists while it sleeps. This gives the later check for no temporary
      // WAVs its meaning: there was one to remove.
      EXPECT_EQ(TempWavs(tmp_).size(), 1u);
    }
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    // The tools would sleep for 200 s: an abort that waits for them shows here, while a busy
    // machine's slow reaction does not.
    const int code = WaitExit(pid, std::chrono::seconds(120));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(60));
    const std::string output = ReadTextFile(log);
    // 130 is the shell's convention for a program ended by SIGINT: 128 plus the signal's number,
    // 2.
    EXPECT_EQ(code, 130) << output;
    EXPECT_TRUE(Has(output, "Aborted\n")) << output;
    EXPECT_FALSE(Has(output, "Saved")) << output;
    EXPECT_FALSE(Has(output, "\n" + mp4 + "\n")) << "no result line\n" << output;
    EXPECT_FALSE(fs::exists(mp4)) << "a stopped run leaves no output";
    EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
    EXPECT_TRUE(TempWavs(tmp_).empty());
    // A WAV source is handed to the encoder as it is, not as a temporary copy, so cleaning up
    // after the abort must not take it for one of the run's own files.
    EXPECT_TRUE(fs::exists(a));
    fs::remove(bin_ + "/flac.exe");
  }
}

TEST_F(CliTest, DecodeFailureIsShownAndFailsTheExitCode) {
  Tools();
  MakeFakeTool(bin_, "flac.exe", "print x.flac: ERROR while decoding data\nexit 1\n");
  const std::string a = Wav("a.wav", 1);
  const std::string x = dir_.file("x.flac");
  WriteTextFile(x, std::string(100, 'f'));
  // The conversion must come first and the verify run second. EncArgs() after the loop expects
  // exactly one encoder call, so it also shows that --verify did not start the encoder.
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "convert");
    Args args{x, a, "-o", out_ + "/Album.mp4"};
    if (verify)
      args.push_back("--verify");
    const Result r = Cli(args);
    EXPECT_EQ(r.Code, 1) << r.Output;
    // The same reason is expected in three places: as an error when it happens, as the decoder's
    // own row, and in the list at the end.
    for (const std::string &part :
         Args{"vorlix-cli: " + x + ": decoding failed: x.flac: ERROR while decoding data\n",
              "  x.flac: ERROR while decoding data",
              "1 file(s) not converted:\n  " + x +
                  ": decoding failed: x.flac: ERROR while decoding data\n"})
      EXPECT_TRUE(Has(r.Output, part)) << part << "\n" << r.Output;
  }
  // The other file was still converted, alone.
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a, "-of", WorkOf(out_ + "/Album.mp4")}));
  EXPECT_EQ(ReadTextFile(out_ + "/Album.mp4"), "encoded");
}

// A reader that has gone, as with "| head", is not counted as a failure: the file is still made
// and the exit code is 0. This differs from a standard output that refuses data for another
// reason, such as a full device, where a later test expects 1.
TEST_F(CliTest, ReaderGoingAwayDoesNotStopTheRun) {
  Tools();
  const std::string a = Wav("a.wav", 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]); // nobody reads: every write to standard output fails with a broken pipe
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams go into the broken pipe, so messages as well as results meet the failed write.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string out1 = out_ + "/Piped.mp4";
  std::vector<char *> args{cli_.data(), const_cast<char *>(a.c_str()), const_cast<char *>("-o"),
                           out1.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, cli_.c_str(), &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 0);
  EXPECT_EQ(ReadTextFile(out1), "encoded");
}

// The source lasts 30 seconds, so the encoder's 15 processed seconds show as 50%. Both streams are
// joined to a pseudo-terminal, which is what makes the program choose the line that rewrites
// itself without --progress.
TEST_F(CliTest, TerminalGetsASelfUpdatingProgressLine) {
  Tools();
  // Must be set before the start, as the child gets the environment as it is at that moment.
  ScopedEnv term("TERM", "xterm"); // a terminal that takes escape sequences
  const std::string a = Wav("a.wav", 30);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  std::string mp4 = out_ + "/Term.mp4";
  std::vector<char *> args{cli_.data(), const_cast<char *>(a.c_str()), const_cast<char *>("-o"),
                           mp4.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, cli_.c_str(), &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy has to go: while any copy of the slave side is open, the read below would
  // not end after the program has exited.
  close(slave);
  std::string screen;
  char buffer[4096];
  // The output is read before the wait for the exit. A terminal's buffer is limited, so a program
  // that fills it with nobody reading would block, and the wait would run into its timeout.
  for (ssize_t n;
       (n = read(master, buffer, sizeof buffer)) > 0;) // ends with EIO once the driver is gone
    screen.append(buffer, std::size_t(n));
  close(master);
  EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 0) << screen;
  // The carriage return goes back to the start of the line and ESC [ K erases to its end, so each
  // progress text replaces the last one.
  EXPECT_TRUE(Has(screen, "\r\x1b[K[1/1] encoding 50%")) << screen;
  // The terminal turns a newline into "\r\n", so that pair after the percentage would mean that
  // progress lines pile up instead of being rewritten.
  EXPECT_FALSE(Has(screen, "encoding 50%\r\n[1/1] encoding")) << screen;
}

TEST_F(CliTest, VersionAndOptionValuesAfterAnEqualsSign) {
  for (const char *option : {"-V", "--version"}) {
    // The pattern must match the whole of standard output: the name, four numbers joined by dots,
    // and one newline.
    const Result r = Cli({option});
    EXPECT_EQ(r.Code, 0) << r.Output;
    EXPECT_TRUE(std::regex_match(r.Out, std::regex("vorlix-cli [0-9]+(\\.[0-9]+){3}\n"))) << r.Out;
  }
  Tools();
  const std::string a = Wav("a.wav", 1);
  const Result r = Cli({"--cbr=128", "--type=m4a", "--output=" + out_ + "/X", a});
  ASSERT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "128000", "-if", a, "-of", WorkOf(out_ + "/X.m4a")}));
}

TEST_F(CliTest, OutputNamesKeepTheirDotsAndMissingFoldersAreMade) {
  Tools();
  const std::string intro = Wav("01. Intro.wav", 1);
  // Only a known type at the end of a name is replaced: x.m4a becomes x.m4r, while ".Album" is
  // kept and gets .mp4 after it. A slash at the end makes the name a folder, and in a separate run
  // it is a folder without the slash too.
  const struct {
    std::vector<std::string> Args;
    std::string Saved;
  } cases[] = {
      {{"-o", out_ + "/My.Album"}, out_ + "/My.Album.mp4"},
      {{"-o", out_ + "/My.Album", "--type", "m4a"}, out_ + "/My.Album.m4a"},
      {{"-o", out_ + "/x.m4a", "--type", "m4r"}, out_ + "/x.m4r"}, // a known type is replaced
      {{}, dir_.file("01. Intro.mp4")},
      {{"-o", out_ + "/new/deeper/"}, out_ + "/new/deeper/01. Intro.mp4"},
      {{"--separate", "-o", out_ + "/made"}, out_ + "/made/01. Intro.mp4"},
      {{"--separate", "-o", out_ + "/slash/"}, out_ + "/slash/01. Intro.mp4"},
  };
  for (const auto &c : cases) {
    Args args = c.Args;
    args.push_back(intro);
    const Result r = Cli(args);
    ASSERT_EQ(r.Code, 0) << r.Output;
    EXPECT_EQ(r.Out, c.Saved + "\n");
    EXPECT_EQ(ReadTextFile(c.Saved), "encoded");
  }
  // The asked name is taken: the free one is said with the reason.
  const Result again = Cli({"-o", out_ + "/My.Album", intro});
  ASSERT_EQ(again.Code, 0) << again.Output;
  EXPECT_EQ(again.Out, out_ + "/My.Album-1.mp4\n");
  EXPECT_TRUE(Has(again.Err, "Saved: " + out_ + "/My.Album-1.mp4 (My.Album.mp4 exists)\n"))
      << again.Err;
}

TEST_F(CliTest, EveryFileNotConvertedFailsTheRunAndIsNamedWithItsReason) {
  Tools();
  MakeFakeTool(bin_, "flac.exe", "print x.flac: ERROR while decoding data\nexit 1\n");
  const std::string good = Wav("good.wav", 1), mp4 = out_ + "/Album.mp4";
  WriteTextFile(dir_.file("notes.txt"), "x");
  WriteTextFile(dir_.file("short.wav"), "RIFF");
  WriteTextFile(dir_.file("fake.wav"), std::string(100, 'x'));
  WriteTextFile(dir_.file("x.flac"), std::string(100, 'f'));
  // Opening a FIFO for reading waits until someone writes to it. A program that opened it without
  // looking at its kind could hang here, so the expected reason is that it is not a regular file.
  ASSERT_EQ(mkfifo(dir_.file("pipe.wav").c_str(), 0644), 0);
  struct Case {
    std::string Name, Reason;
  };
  std::vector<Case> cases = {
      {"missing.wav", "No such file or directory"},
      {"notes.txt", "not a WAV/FLAC/MP3/APE file"},
      {"short.wav", "too short"},
      {"fake.wav", "not a WAV/FLAC/MP3/APE file"},
      {"pipe.wav", "not a regular file"},
      {"x.flac", "decoding failed: x.flac: ERROR while decoding data"},
  };
  // The number of failures expected below is taken from the size of the list, so it comes out
  // right with and without this case.
  if (geteuid() != 0) { // the superuser reads every file
    Wav("locked.wav", 1);
    fs::permissions(dir_.file("locked.wav"), fs::perms::none);
    cases.push_back({"locked.wav", "Permission denied"});
  }
  Args args{"-o", mp4};
  // The bad files come before the good one, so the run has to get past each of them to convert
  // anything.
  for (const Case &c : cases)
    args.push_back(dir_.file(c.Name));
  args.push_back(good);
  const Result r = Cli(args);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_EQ(r.Out, mp4 + "\n") << "the rest is still done";
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", good, "-of", WorkOf(mp4)}));
  EXPECT_TRUE(Has(r.Err, std::to_string(cases.size()) + " file(s) not converted:\n")) << r.Err;
  for (const Case &c : cases)
    EXPECT_TRUE(Has(r.Err, "  " + dir_.file(c.Name) + ": " + c.Reason + "\n")) << c.Name << "\n"
                                                                               << r.Err;
}

TEST_F(CliTest, VerifySaysVerifiedOnlyForFilesThatWouldConvert) {
  // The noise file's message comes from the real MP3 decoder, so the test has no meaning without
  // it.
  if (!fs::exists(std::string(VORLIX_BIN_DIR) + "/lame.exe"))
    GTEST_SKIP() << "no lame.exe in the build";
  const std::string good = Wav("good.wav", 1);
  // Headers with one impossible value each, followed by the 800 data bytes they announce. The size
  // is right, so the zero rate or zero channels is the only reason left to refuse the file.
  WavHeader noRate;
  noRate.SampleRate = 0;
  noRate.ByteRate = 0;
  noRate.DataSize = 800;
  WriteTextFile(dir_.file("rate0.wav"), WavHeaderBytes(noRate) + std::string(800, '\0'));
  WavHeader noChannels;
  noChannels.Channels = 0;
  noChannels.DataSize = 800;
  WriteTextFile(dir_.file("mono0.wav"), WavHeaderBytes(noChannels) + std::string(800, '\0'));
  Wav("cut.wav", 1);
  // 44 bytes of header and 16 of data remain of a file whose header promises 8000, which gives the
  // "16 of 8000 data bytes" expected below.
  fs::resize_file(dir_.file("cut.wav"), 60);
  // Bytes from a fixed generator: the MP3 decoder finds no frames in them and says so.
  std::minstd_rand noise(1);
  std::string bytes(20000, '\0');
  for (char &b : bytes)
    b = char(noise() & 0xFF);
  WriteTextFile(dir_.file("noise.mp3"), bytes);
  const struct {
    const char *Name;
    std::string Reason;
  } cases[] = {
      {"rate0.wav", "The decoded file has a sample rate of 0."},
      {"mono0.wav", "The decoded file has no channels."},
      {"cut.wav", "The decoded file is cut short: 16 of 8000 data bytes."},
      {"noise.mp3", "Error: \"" + dir_.file("noise.mp3") +
                        "\" is not an MP3 file: it holds no MPEG audio frames"},
  };
  Args args{"--verify"};
  for (const auto &c : cases)
    args.push_back(dir_.file(c.Name));
  args.push_back(good);
  const Result r = Cli(args, RealCli());
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_EQ(r.Out, good + "\n") << "only the file that would convert";
  EXPECT_TRUE(Has(r.Err, "Verified 1 file(s).\n")) << r.Err;
  for (const auto &c : cases)
    EXPECT_TRUE(Has(r.Err, "  " + dir_.file(c.Name) + ": decoding failed: " + c.Reason + "\n"))
        << c.Name << "\n"
        << r.Err;
}

// A verify run says of each WAV what a conversion of it does, refused with the same reason
// or converted: the formats the encoder does not read, layouts AAC can't carry, damaged
// headers and samples, and a header that is long but whole.
TEST_F(CliTest, VerifyAndConversionAgreeOnEveryWav) {
  // Puts the options between the fixed start and the output file, for example "sox -q -n -r 44100
  // ... plain.wav synth 0.5 sine 440", and returns the file's bytes for patching.
  const auto sox = [&](const std::string &name, std::vector<std::string> options) {
    options.insert(options.begin(), {"sox", "-q", "-n"});
    options.insert(options.end(), {dir_.file(name), "synth", "0.5", "sine", "440"});
    MustRun(options);
    return ReadTextFile(dir_.file(name));
  };
  const auto silence = [&](const std::string &name, const std::string &layout) {
    MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             "anullsrc=channel_layout=" + layout + ":d=0.5", "-c:a", "pcm_s16le", dir_.file(name)});
  };
  // Takes the bytes by value and overwrites as many as the replacement has, so the length stays
  // the same and the original can be patched again for another case.
  const auto patch = [&](const std::string &name, std::string bytes, std::size_t at,
                         const std::string &with) {
    bytes.replace(at, with.size(), with);
    WriteTextFile(dir_.file(name), bytes);
  };
  const std::string plain =
      sox("plain.wav", {"-r", "44100", "-c", "2", "-b", "16", "-t", "wavpcm"});
  silence("seven.wav", "6.1");
  silence("sixteen.wav", "hexadecagonal");
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=0.5", "-ar", "8000", "-c:a",
           "gsm_ms", dir_.file("gsm.wav")});
  // Offset 32 of a plain PCM header is the block alignment, low byte first, so 3 replaces the 4 of
  // two 16-bit channels. Offset 20 in the next patch is the format tag, where the bytes 34 12 read
  // as 0x1234. The explicit length keeps the zero byte, at which a plain literal would end.
  patch("align.wav", plain, 32, std::string("\x03\x00", 2));
  patch("tag.wav", plain, 20, std::string("\x34\x12", 2));
  const std::string real = sox(
      "float.wav", {"-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32", "-t", "wavpcm"});
  // The data chunk is searched for, as a floating-point header need not be 44 bytes long; 8 more
  // bytes skip its name and size. A frame is 2 channels of 4 bytes, so 8 * 11025 bytes is a
  // quarter of a second at 44100, the 0.250 in the message. The four bytes are 0x7FC00000, a NaN,
  // low byte first.
  patch("nan.wav", real, real.find("data") + 8 + 8 * 11025, std::string("\0\0\xC0\x7F", 4));
  // 5000 chunks of two bytes between the format and the data.
  std::string junk;
  for (int i = 0; i < 5000; ++i)
    junk += std::string("junk\x02\0\0\0\0\0", 10);
  // Byte 36 is where the data chunk starts: 12 bytes of RIFF header and a format chunk of 8 + 16
  // come before it. The junk adds 5000 * 10 = 50000 bytes there.
  std::string chunks = plain.substr(0, 36) + junk + plain.substr(36);
  // The RIFF size counts everything after its own first 8 bytes, so it must be worked out after
  // the junk is in. It is then written low byte first at offset 4, which keeps the file whole in
  // spite of its long header.
  const auto riff = std::uint32_t(chunks.size() - 8);
  chunks.replace(4, 4,
                 std::string{char(riff), char(riff >> 8), char(riff >> 16), char(riff >> 24)});
  WriteTextFile(dir_.file("chunks.wav"), chunks);
  const struct {
    const char *Name;
    const char *Reason; // empty: converts
  } cases[] = {
      {"plain.wav", ""},
      {"chunks.wav", ""},
      {"seven.wav", "has 7 channels (FL+FR+FC+LFE+BC+SL+SR), a layout AAC cannot carry"},
      {"sixteen.wav", "has 16 channels (FL+FR+FC+LFE+BL+BR+FLC+FRC+BC+SL+SR+TC+TFL+TFC+TFR+TBL)"},
      {"gsm.wav", "holds audio in the format 0x0031 (GSM 6.10), not PCM or floating-point"},
      {"align.wav",
       "gives a block alignment of 3 bytes, where 2 channels of 2-byte samples take 4"},
      {"tag.wav", "holds audio in the format 0x1234, not PCM or floating-point samples"},
      {"nan.wav", "holds a sample that is not a number (NaN or infinity) at 0.250 seconds"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir_.file(c.Name);
    // The same file goes through both ways with the real tools. The two word the start of the
    // sentence differently, "The decoded file" against the quoted path, so the table holds just
    // the part they share.
    const Result verify = Cli({"--verify", file}, RealCli());
    const Result convert = Cli({"-v", "-o", out_ + "/" + c.Name + ".m4a", file}, RealCli());
    const bool converts = *c.Reason == '\0';
    EXPECT_EQ(verify.Code, converts ? 0 : 1) << verify.Output;
    EXPECT_EQ(convert.Code, converts ? 0 : 1) << convert.Output;
    EXPECT_EQ(verify.Out, converts ? file + "\n" : "") << verify.Output;
    EXPECT_EQ(fs::exists(out_ + "/" + c.Name + ".m4a"), converts) << convert.Output;
    if (!converts) {
      EXPECT_TRUE(Has(verify.Err, ": decoding failed: The decoded file " + std::string(c.Reason)))
          << verify.Err;
      EXPECT_TRUE(Has(convert.Err, "\"" + file + "\" " + c.Reason)) << convert.Err;
    }
  }
}

// A name or tag printed raw could send commands to the terminal that shows it. One sequence is put
// into a file name and another into an MP3's title, since the two reach the output by different
// ways: the result line and the list of tags.
TEST_F(CliTest, ControlCharactersInNamesAndTagsAreShownEscaped) {
  if (!fs::exists(std::string(VORLIX_BIN_DIR) + "/lame.exe") || FindProgram("lame").empty())
    GTEST_SKIP() << "no lame";
  // The window title, the clipboard and a C1 control sequence introducer.
  const std::string name = dir_.file("t\x1b]0;owned\x07\xc2\x9b.wav");
  WriteSilentWav(name, 1);
  const std::string mp3 = dir_.file("tagged.mp3");
  MustRun({"lame", "--quiet", "--tt", "Evil\x1b]52;c;aGk=\x07", name, mp3});
  const Result r = Cli({"-v", "--verify", name, mp3}, RealCli());
  EXPECT_EQ(r.Code, 0) << r.Output;
  // Neither ESC nor BEL may occur raw in either stream. The escaped forms checked below are C's:
  // \033 for ESC, \a for BEL, and octal for each byte of the control character C2 9B.
  EXPECT_EQ(r.Output.find_first_of("\x1b\x07"), std::string::npos) << r.Output;
  EXPECT_FALSE(Has(r.Output, "\xc2\x9b")) << r.Output;
  EXPECT_TRUE(Has(r.Out, "t\\033]0;owned\\a\\302\\233.wav\n")) << r.Out;
  EXPECT_TRUE(Has(r.Err, "Evil\\033]52;c;aGk=\\a")) << r.Err;
}

// The byte E9 is a letter in Latin-1 but no complete character in UTF-8. Such a file is refused
// and fails the run, while the valid name beside it is still converted and shown unchanged.
TEST_F(CliTest, FilesInFoldersNamedInOtherBytesThanUtf8AreRefusedByName) {
  Tools();
  const std::string latin = dir_.file("lib/caf\xe9"), utf8 = dir_.file("lib/Bj\xc3\xb6rk");
  Wav("lib/caf\xe9/t.wav", 1);
  const std::string u = Wav("lib/Bj\xc3\xb6rk/u.wav", 1);
  const std::string refusal = "caf\\351/t.wav: the name is not valid UTF-8";
  // The order counts, as all cases share out_. The first saves u.mp4, so the third has to take
  // u-1.mp4; the second keeps the tree below lib and finds its own folder free.
  const struct {
    std::vector<std::string> Args;
    std::string Out;
  } cases[] = {
      {{"--separate", "-o", out_, latin, utf8}, out_ + "/u.mp4\n"},
      {{"--separate", "-o", out_, "-r", dir_.file("lib")}, out_ + "/Bj\xc3\xb6rk/u.mp4\n"},
      {{"--separate", "-o", out_, latin + "/t.wav", u}, out_ + "/u-1.mp4\n"},
      {{"--verify", latin, utf8}, u + "\n"},
  };
  for (const auto &c : cases) {
    const Result r = Cli(c.Args);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_TRUE(Has(r.Err, refusal)) << r.Err;
  }
}

// As coreutils do: results that could not be written fail the run, and so does a text asked
// for. Standard output is a full device where there is one, and everywhere a descriptor open
// for reading only.
TEST_F(CliTest, AStandardOutputThatTakesNothingFailsTheRun) {
  Tools();
  const std::string a = Wav("a.wav", 1);
  WriteTextFile(dir_.file("readonly"), "");
  struct stat full {};
  // The path must be a character device: a plain file of that name would accept the data, and the
  // test would then fail for no fault of the program.
  const bool fullDevice = ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode);
  const struct {
    const char *Name;
    Args Arguments;
  } cases[] = {
      {"conversion", {a, "-o", out_ + "/Full.mp4"}},
      {"verify", {"--verify", a}},
      {"help", {"--help"}},
      {"version", {"--version"}},
  };
  for (const auto &[device, reason] :
       {std::pair<std::string, std::string>{"/dev/full", "No space left on device"},
        {dir_.file("readonly"), "Bad file descriptor"}}) {
    // Only this half is left out; the read-only descriptor below needs no special device and is
    // tested everywhere.
    if (device == "/dev/full" && !fullDevice) {
      std::printf("no full device here: /dev/full is not one\n");
      continue;
    }
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " into " + device);
      const std::string err = dir_.file("full.err");
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // The ordinary file is opened for reading on descriptor 1, so each write to it fails with
      // "Bad file descriptor", while the full device opens for writing and fails with "No space
      // left on device".
      posix_spawn_file_actions_addopen(&actions, 1, device.c_str(),
                                       device == "/dev/full" ? O_WRONLY : O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      std::vector<char *> argv{cli_.data()};
      for (const std::string &arg : c.Arguments)
        argv.push_back(const_cast<char *>(arg.c_str()));
      argv.push_back(nullptr);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, cli_.c_str(), &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 1) << ReadTextFile(err);
      EXPECT_TRUE(Has(ReadTextFile(err), "vorlix-cli: write error: standard output: " + reason))
          << ReadTextFile(err);
    }
  }
}

// As a source whose name is no text is refused, so is an output folder: it would become
// another folder, named in replacement characters.
TEST_F(CliTest, AnOutputFolderNamedInOtherBytesThanUtf8IsRefused) {
  Tools();
  const std::string a = Wav("a.wav", 1), bad = out_ + "/\xff\xfe/";
  // The bytes FF and FE occur in no UTF-8 text. The name is bad as a folder in three cases and as
  // the file's own name in the last. An output name is part of the command line, so the exit code
  // is 2, not the 1 of a bad source.
  for (const Args &args : {Args{"-o", bad, a}, Args{"--separate", "-o", bad, a},
                           Args{"--output=" + bad, a}, Args{"-o", out_ + "/caf\xe9.mp4", a}}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.Code, 2) << r.Output;
    EXPECT_TRUE(Has(r.Err, "vorlix-cli: -o: the name is not valid UTF-8")) << r.Err;
    // Also shows that no folder was made under a changed name before the refusal.
    EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
  }
  EXPECT_FALSE(fs::exists(dir_.file("enc.args")));
}

// A name or tag can't make a line of its own or turn the text after it around: a newline and
// the bidirectional controls are shown escaped, in the log, the errors and the results.
TEST_F(CliTest, NamesAndTagsCannotForgeOrTurnLines) {
  Tools();
  // If printed raw, the text after the newline would look like the program's own "Saved:" line.
  // The missing file's name below imitates an entry in the list of files not converted, with its
  // two leading spaces.
  const std::string forged = Wav("n\nSaved: fake.wav", 1);
  // The three bytes are U+202E, which makes a terminal show what follows from right to left, so
  // "gpj" would read as "jpg". Their escaped form is \342\200\256.
  const std::string turned = Wav("evil\xe2\x80\xaegpj.wav", 1);
  const std::string missing = dir_.file("gone\n  /etc/passwd: missing.wav");
  // -v: the tags are listed too.
  const Result r = Cli({"-v", "--separate", "-o", out_, forged, turned, missing});
  EXPECT_EQ(r.Code, 1) << r.Output;
  std::istringstream lines(r.Output);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 gives 0 only when the line starts with the text, so this forbids
    // forged lines but allows the same words inside an escaped name.
    EXPECT_NE(line.rfind("Saved: fake", 0), 0u) << line;
    EXPECT_NE(line.rfind("  /etc/passwd: missing", 0), 0u) << line;
  }
  EXPECT_FALSE(Has(r.Output, "\xe2\x80\xae")) << r.Output;
  EXPECT_TRUE(Has(r.Out, out_ + "/n\\nSaved: fake.mp4\n")) << r.Out;
  EXPECT_TRUE(Has(r.Out, out_ + "/evil\\342\\200\\256gpj.mp4\n")) << r.Out;
  EXPECT_TRUE(Has(r.Err, "  Title=\"n\\nSaved: fake\"\n")) << r.Err;
  EXPECT_TRUE(Has(r.Err, "vorlix-cli: " + dir_.file("gone\\n  /etc/passwd: missing.wav") +
                             ": No such file or directory\n"))
      << r.Err;
}

// The tagger's own reason is an error, said without -v and with -q.
TEST_F(CliTest, TheTaggersOwnReasonIsShown) {
  Tools("", "print Error: cannot write \"x.mp4\": No space left on device\nexit 1\n");
  const std::string a = Wav("a.wav", 1);
  for (const Args &extra : {Args{}, Args{"-q"}}) {
    // The number of extra options goes into the name, Tag0 and Tag1, so the two runs do not share
    // an output.
    Args args{a, "-o", out_ + "/Tag" + std::to_string(extra.size()) + ".mp4"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = Cli(args);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_TRUE(Has(r.Err, "Error: cannot write \"x.mp4\": No space left on device\n")) << r.Err;
    EXPECT_FALSE(Has(r.Err, "  | ")) << "no tool rows without -v\n" << r.Err;
  }
}

TEST_F(CliTest, QuietKeepsErrorsAndResultsVerboseAddsTheToolRows) {
  Tools();
  const std::string a = Wav("a.wav", 1), mp4 = out_ + "/A.mp4";
  const Result quiet = Cli({"-q", a, "-o", mp4});
  EXPECT_EQ(quiet.Code, 0) << quiet.Output;
  EXPECT_EQ(quiet.Out, mp4 + "\n");
  EXPECT_EQ(quiet.Err, "");
  const Result quietFailing = Cli({"--quiet", a, dir_.file("gone.wav"), "-o", out_ + "/B.mp4"});
  EXPECT_EQ(quietFailing.Code, 1);
  // Compared as a whole: with --quiet a failure is said when it happens and once more in the
  // closing list, and nothing else may be there.
  EXPECT_EQ(quietFailing.Err, "vorlix-cli: " + dir_.file("gone.wav") +
                                  ": No such file or directory\n" + "1 file(s) not converted:\n  " +
                                  dir_.file("gone.wav") + ": No such file or directory\n");
  const Result verbose = Cli({"-v", a, "-o", out_ + "/C.mp4"});
  EXPECT_EQ(verbose.Code, 0) << verbose.Output;
  // The last of the six rows the scripted encoder prints. The prefix "  | " marks a row as a
  // tool's own, which the test of the tagger's reason uses to show that none are printed without
  // -v.
  EXPECT_TRUE(Has(verbose.Err, "  | banner 6\n")) << verbose.Err;
  EXPECT_FALSE(Has(Cli({a, "-o", out_ + "/D.mp4"}).Err, "banner")) << "not without -v";
}

TEST_F(CliTest, RecursiveTakesSubfoldersAndSeparateOutputKeepsTheirStructure) {
  Tools();
  const std::string a = Wav("music/a.wav", 1), b = Wav("music/x/b.wav", 1),
                    c = Wav("music/x/y/c.wav", 1);
  // One file after another: side by side each saved name comes when its file is done.
  const Result r = Cli({"-r", "--separate", "--jobs", "1", "-o", out_, dir_.file("music")});
  ASSERT_EQ(r.Code, 0) << r.Output;
  // Paths are kept from below the folder that was given, so "music" itself is not part of them.
  EXPECT_EQ(r.Out, out_ + "/a.mp4\n" + out_ + "/x/b.mp4\n" + out_ + "/x/y/c.mp4\n");
  for (const char *made : {"/a.mp4", "/x/b.mp4", "/x/y/c.mp4"})
    EXPECT_EQ(ReadTextFile(out_ + made), "encoded") << made;
  // Drops the recordings of the three separate encoder calls, so that the combined run's single
  // call stands alone.
  fs::remove(dir_.file("enc.args"));
  const Result combined = Cli({"--recursive", "-o", out_ + "/All.mp4", dir_.file("music")});
  ASSERT_EQ(combined.Code, 0) << combined.Output;
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a, "-if", b, "-if", c, "-of",
                             WorkOf(out_ + "/All.mp4")}));
}

TEST_F(CliTest, ProgressLineCountsTheFilesAndEstimatesTheTimeLeft) {
  // A fifth of the 30 seconds after a second or more: four times as long again to go.
  Tools("sleep 1100\ncr Processed 6 seconds...\ncopy-arg-after -of " + dir_.file("payload.mp4") +
        "\n");
  const std::string a = Wav("a.wav", 30), b = Wav("b.wav", 30);
  const Result r = Cli({"--progress", "--separate", "-o", out_, "--jobs", "1", a, b});
  ASSERT_EQ(r.Code, 0) << r.Output;
  // Four times 1.1 seconds is a little over 4 seconds left. The pattern takes 0:04 up to 0:59, so
  // a slow machine may need longer but an estimate that is too short fails. The second file must
  // show one of its own.
  for (const char *count : {"1/2", "2/2"})
    EXPECT_TRUE(std::regex_search(
        r.Err,
        std::regex(std::string("\\[") + count + "\\] encoding 20%  0:(0[4-9]|[1-5][0-9]) left\n")))
        << count << "\n"
        << r.Err;

  // Side by side the line names the files at work and the share of the whole run.
  fs::remove_all(out_);
  // The output folder was just removed, so the names are free again and the run has to make the
  // folder itself. The share is left open in the pattern, as it depends on how far each of the two
  // files is when the line is written.
  const Result both = Cli({"--progress", "--separate", "-o", out_, "--jobs=2", a, b});
  ASSERT_EQ(both.Code, 0) << both.Output;
  EXPECT_TRUE(
      std::regex_search(both.Err, std::regex("\\[1-2/2\\] encoding [0-9]+%  0:[0-9]{2} left\n")))
      << both.Err;
  EXPECT_TRUE(fs::exists(out_ + "/a.mp4") && fs::exists(out_ + "/b.mp4"));
}

// With the build's real encoder and tagger, when they have been built.
TEST_F(CliTest, RealEncoderMakesAChapteredFile) {
  const std::string real = VORLIX_BIN_DIR;
  if (!fs::exists(real + "/neroAacEnc.exe") || !fs::exists(real + "/neroAacTag.exe"))
    GTEST_SKIP() << "the real encoder and tagger are not built";
  const std::string a = WriteSilentWav(dir_.file("One.wav"), 2),
                    b = WriteSilentWav(dir_.file("Two.wav"), 3);
  const Result r = Cli({a, b, "--cbr", "128", "-o", out_ + "/Both.mp4"}, real + "/vorlix-cli");
  ASSERT_EQ(r.Code, 0) << r.Output;
  ASSERT_TRUE(fs::exists(out_ + "/Both.mp4"));
  const std::string ffprobe = FindProgram("ffprobe");
  // Without ffprobe the test ends here, having shown only that the run succeeded and the file
  // exists.
  if (ffprobe.empty())
    return;
  const ProgramResult probe =
      RunProgram({ffprobe, "-v", "error", "-show_entries", "format=duration:chapter=start_time",
                  "-of", "default=nw=1", out_ + "/Both.mp4"});
  EXPECT_EQ(probe.ExitCode, 0) << probe.Output;
  const double duration = std::stod(probe.Output.substr(probe.Output.find("duration=") + 9));
  // 2 and 3 seconds joined give 5; the tolerance allows for the little that encoding may add or
  // cut at the ends.
  EXPECT_NEAR(duration, 5.0, 0.2) << probe.Output;
  std::size_t chapters = 0;
  // Each search starts one character after the last hit, so every chapter's start time is counted
  // once.
  for (std::size_t at = 0; (at = probe.Output.find("start_time=", at)) != std::string::npos; ++at)
    ++chapters;
  EXPECT_EQ(chapters, 2u) << probe.Output;
}

// Side by side a separate run gives what one at a time gives: sources whose names collide, and
// an output of that name already there, get the same names with the same audio and tags, read
// back by two readers.
TEST_F(CliTest, SideBySideMakesTheNamesAndFilesOfOneAtATime) {
  const std::string real = VORLIX_BIN_DIR;
  const std::string ffprobe = FindProgram("ffprobe");
  if (!fs::exists(real + "/neroAacEnc.exe") || ffprobe.empty())
    GTEST_SKIP() << "the real tools or ffprobe are missing";
  fs::create_directory(dir_.file("src"));
  // A source that fails to decode takes no name, as one at a time.
  const Args sources = {dir_.file("src/a.wav"), dir_.file("src/a.ape"), dir_.file("src/a.flac"),
                        dir_.file("src/a.mp3")};
  // The lengths of 1, 2 and 3 seconds mark the sources, which would all give the name a.m4a. An
  // output's length then tells which source it came from.
  MakeTone(sources[0], 1);
  WriteTextFile(sources[1], std::string(4096, 'x'));
  MakeTone(sources[2], 2);
  MakeTone(sources[3], 3);
  // What each output holds: its length and its title, by ffprobe and by mutagen.
  const auto read = [&](const std::string &file) {
    const ProgramResult probe =
        RunProgram({ffprobe, "-v", "error", "-show_entries", "format=duration:format_tags=title",
                    "-of", "default=nw=1:nk=1", file});
    const ProgramResult tags =
        RunProgram({"/usr/bin/python3", "-c",
                    "import mutagen.mp4,sys; f=mutagen.mp4.MP4(sys.argv[1]); "
                    "print(round(f.info.length), f.tags['\\xa9nam'][0])",
                    file});
    // Only the values are printed, a line each: the length, then the title. The result joins both
    // readers' views, for example "1 a / 1 a" for the WAV, so a difference between them shows in
    // the comparison.
    std::istringstream lines(probe.Output);
    double seconds = 0;
    std::string title;
    lines >> seconds >> title;
    return std::to_string(std::lround(seconds)) + " " + title + " / " + tags.Output;
  };
  std::map<std::string, std::string> runs[2];
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    const std::string folder = dir_.file("out" + std::to_string(jobs));
    fs::create_directory(folder);
    // With a.m4a already taken, each source needs a number, and this file must still hold its text
    // after the run.
    WriteTextFile(folder + "/a.m4a", "keep me");
    Args args = {"--separate", "--type", "m4a", "-o", folder, "--jobs", std::to_string(jobs)};
    args.insert(args.end(), sources.begin(), sources.end());
    const Result r = Cli(args, real + "/vorlix-cli");
    EXPECT_EQ(r.Code, 1) << r.Output; // the APE file is not converted
    EXPECT_EQ(ReadTextFile(folder + "/a.m4a"), "keep me");
    // Each saved file is named once, with why it took another name, in whatever order the
    // files were done.
    std::multiset<std::string> saved;
    std::istringstream outLines(r.Out);
    for (std::string line; std::getline(outLines, line);)
      saved.insert(line);
    EXPECT_EQ(saved, (std::multiset<std::string>{folder + "/a-1.m4a", folder + "/a-2.m4a",
                                                 folder + "/a-3.m4a"}));
    for (const char *name : {"/a-1.m4a", "/a-2.m4a", "/a-3.m4a"})
      EXPECT_TRUE(Has(r.Err, "Saved: " + folder + name + " (a.m4a exists)\n")) << r.Err;
    auto &files = runs[jobs == 1 ? 0 : 1];
    for (const auto &entry : fs::directory_iterator(folder))
      if (entry.path().filename() != "a.m4a")
        files[entry.path().filename()] = read(entry.path());
  }
  // a-2 is the 2-second FLAC and not the broken APE before it, so a failed source uses up no
  // number. The second run is then compared with this one, which fails if names were given in the
  // order in which files finish.
  EXPECT_EQ(runs[0], (std::map<std::string, std::string>{{"a-1.m4a", "1 a / 1 a\n"},
                                                         {"a-2.m4a", "2 a / 2 a\n"},
                                                         {"a-3.m4a", "3 a / 3 a\n"}}));
  EXPECT_EQ(runs[1], runs[0]);
}

// A run that is to replace a file and fails or is stopped before the new one is whole leaves
// the old one as it was, and nothing beside it.
TEST_F(CliTest, OverwriteLeavesTheOldFileWhenTheRunFailsOrIsStopped) {
  const std::string a = Wav("a.wav", 3), mp4 = out_ + "/a.mp4";
  // The three ways to fail differ in what exists at that moment: a work file just begun, a
  // complete one that lacks its tags, and one whose encoder is still running.
  const struct {
    const char *Name;
    std::string EncoderTail, TaggerTail;
    bool Interrupt;
  } cases[] = {
      {"encoder fails halfway", "touch-arg-after -of\nexit 1\n", "", false},
      {"tagger fails", "", "exit 1\n", false},
      {"stopped while encoding", "touch-arg-after -of\nsleep 20000\n", "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTextFile(mp4, "old");
    Tools(c.EncoderTail, c.TaggerTail);
    const std::string log = dir_.file("cli.log");
    // Started without Cli(), which would wait for the end, since one case has to send a signal
    // while the program runs.
    const pid_t pid = StartProgram({cli_, "--overwrite", "-o", mp4, a}, log);
    ASSERT_GT(pid, 0);
    if (c.Interrupt) {
      // The encoder's file beside the old one is there.
      ASSERT_TRUE(WaitFor([&] { return FolderEntries(out_).size() == 2; }, 10000));
      kill(pid, SIGINT);
    }
    const int code = WaitExit(pid, std::chrono::seconds(60));
    EXPECT_EQ(code, c.Interrupt ? 130 : 1) << ReadTextFile(log);
    EXPECT_EQ(ReadTextFile(mp4), "old");
    EXPECT_EQ(FolderEntries(out_), (std::set<std::string>{"a.mp4"}));
  }
  // Done well, the new file takes the old one's place.
  Tools();
  const Result r = Cli({"--overwrite", "-o", mp4, a});
  ASSERT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(r.Out, mp4 + "\n");
  EXPECT_EQ(ReadTextFile(mp4), "encoded");
  EXPECT_EQ(FolderEntries(out_), (std::set<std::string>{"a.mp4"}));
}

// Progress lines only where they are wanted: rewritten in place on a terminal that takes
// escape sequences; elsewhere none unless asked for, and then plain lines. The tags only with
// -v, those that have a value.
TEST_F(CliTest, ProgressAndTagsOnlyWhereTheyAreWanted) {
  // The encoder holds its progress row until the test has seen the line that shows it (or,
  // where none is to show, from the start).
  const std::string seen = dir_.file("seen");
  // The encoder reports 15 of the source's 30 seconds, the 50% in the expected line, and then
  // waits for the text in this file before it makes its output. The line can't be missed because
  // the encoder finished too soon.
  Tools("await " + seen + " seen\ncopy-arg-after -of " + dir_.file("payload.mp4") + "\n");
  const std::string a = Wav("a.wav", 30), mp4 = out_ + "/P.mp4";
  const std::string line = "[1/1] encoding 50%";
  const struct {
    const char *Name;
    bool Terminal;
    const char *Term;
    Args Options;
    bool Lines, Escapes, Tags;
  } cases[] = {
      {"a pipe", false, "xterm", {}, false, false, false},
      {"a pipe with --progress", false, "xterm", {"--progress"}, true, false, false},
      {"a pipe with -v", false, "xterm", {"-v"}, false, false, true},
      {"a dumb terminal", true, "dumb", {}, false, false, false},
      {"a dumb terminal with --progress", true, "dumb", {"--progress"}, true, false, false},
      {"a terminal", true, "xterm", {}, true, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // With the last case's output gone the name is free again, and each case can expect the same
    // "Saved:" line.
    fs::remove(mp4);
    // An empty file holds the encoder back until the test writes into it; where no line is
    // expected nobody would, so the text is there from the start.
    WriteTextFile(seen, c.Lines ? "" : "seen\n");
    ScopedEnv term("TERM", c.Term);
    Args args{cli_};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    for (const std::string &arg : {a, std::string("-o"), mp4})
      args.push_back(arg);
    std::string err;
    int code = -1;
    if (c.Terminal) {
      int master = -1, slave = -1;
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // Only standard error is the terminal, and standard output goes to /dev/null. This shows
      // that the choice between a rewritten line and none depends on the stream the progress is
      // written to.
      posix_spawn_file_actions_adddup2(&actions, slave, 2);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addclose(&actions, master);
      std::vector<char *> argv;
      for (std::string &arg : args)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, cli_.c_str(), &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      close(slave);
      char buffer[4096];
      for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) { // EIO once it is gone
        err.append(buffer, std::size_t(n));
        // The encoder is released from inside the reading loop: it waits for this file, and the
        // loop ends only when the program does, so doing it after the loop would leave both
        // waiting.
        if (Has(err, line))
          WriteTextFile(seen, "seen\n");
      }
      close(master);
      code = WaitExit(pid, std::chrono::seconds(60));
    } else {
      const std::string errFile = dir_.file("cli.err");
      const pid_t pid = StartProgram(args, dir_.file("cli.out"), {}, errFile);
      ASSERT_GT(pid, 0);
      // If the line does not come in time the encoder is not released, and the checks of the exit
      // code and the line below report it.
      if (c.Lines && WaitFor([&] { return Has(ReadTextFile(errFile), line); }, 30000))
        WriteTextFile(seen, "seen\n");
      code = WaitExit(pid, std::chrono::seconds(90));
      err = ReadTextFile(errFile);
    }
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(Has(err, line), c.Lines) << err;
    EXPECT_EQ(Has(err, "\x1b"), c.Escapes) << err;
    EXPECT_TRUE(Has(err, "Saved: " + mp4)) << err;
    EXPECT_EQ(Has(err, "  Title=\"a\""), c.Tags) << err;
    // The tags are listed with their values in quotes, so an empty pair of quotes after an equals
    // sign would be a tag without a value.
    EXPECT_FALSE(Has(err, "=\"\"")) << "no empty tag\n" << err;
  }
}

} // namespace
