// vorlix-cli end to end: a copy of it in a program folder of the test's own, beside scripted
// tools, and the real tools of the build where they exist.
#include <gtest/gtest.h>

#include <QDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeTool.h"
#include "RunProgram.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WaitFor.h"
#include "WavFile.h"

extern char **environ;

namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string output;
};

class CliTest : public ::testing::Test {
protected:
  void SetUp() override {
    bin = dir.file("bin");
    tmp = dir.file("tmp");
    out = dir.file("out");
    for (const auto &d : {bin, tmp, out})
      fs::create_directory(d);
    // A copy, not a link: the driver looks for its tools beside its own file.
    cli = bin + "/vorlix-cli";
    fs::copy_file(BuiltProgram("vorlix-cli"), cli);
    WriteTextFile(dir.file("payload.mp4"), "encoded");
  }
  void TearDown() override { EXPECT_TRUE(TempWavs(tmp).empty()); }

  void Tools(const std::string &encoderTail = "", const std::string &taggerTail = "") {
    MakeFakeTool(bin, "neroAacEnc.exe",
                 "args0 " + dir.file("enc.args") +
                     "\nrows 6 banner \ncr Processed 15 seconds...\nsleep 300\n" +
                     (encoderTail.empty() ? "copy-arg-after -of " + dir.file("payload.mp4") + "\n"
                                          : encoderTail));
    MakeFakeTool(bin, "neroAacTag.exe", "args0 " + dir.file("tag.args") + "\n" + taggerTail);
  }
  std::string Wav(const std::string &name, double seconds, std::uint32_t rate = 8000) {
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    return WriteSilentWav(dir.file(name), seconds, rate, 1, 8);
  }
  Result Cli(Args args, const std::string &program = {}) {
    args.insert(args.begin(), program.empty() ? cli : program);
    const std::string log = dir.file("cli.log");
    const pid_t pid = StartProgram(args, log);
    Result r;
    if (pid > 0)
      r.code = WaitExit(pid, std::chrono::seconds(120));
    r.output = ReadTextFile(log);
    return r;
  }
  Args EncArgs() { return ReadFakeArgs(dir.file("enc.args")); }
  Args TagArgs() { return ReadFakeArgs(dir.file("tag.args")); }
  static bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  TempDir dir;
  std::string bin, tmp, out, cli;
  // The run's temporary files land in a folder of this test, where a leak shows.
  ScopedEnv tmpdir{"TMPDIR", dir.file("tmp")};
};

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::string a = Wav("a.wav", 1);
  const Args cases[] = {
      {},
      {"--bogus", a},
      {"--cbr", "100x", a},
      {"--cbr", "64", a},
      {"--br", "20", a},
      {"--br", "382", a},
      {"--quality", "123", a},
      {"--quality", "x", a},
      {"--type", "ogg", a},
      {"--cbr", "192", "--br", "128", a},
      {a, "-o"},
      {"--separate", "-o", out + "/nothere", a},
      {"-o", out, a},
      {dir.file("notes.txt")},
  };
  for (const Args &c : cases) {
    const Result r = Cli(c);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_TRUE(Has(r.output, "vorlix-cli: ")) << r.output;
  }
  const Result help = Cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(Has(help.output, "Usage: vorlix-cli")) << help.output;
  EXPECT_FALSE(fs::exists(dir.file("enc.args")));
}

TEST_F(CliTest, CombinedRunDrivesTheJobAndReportsEachStep) {
  Tools();
  const std::string a = Wav("a.wav", 10), b = Wav("b.wav", 20);
  const Result r = Cli({a, b, "-o", out + "/Album.m4a"});
  ASSERT_EQ(r.code, 0) << r.output;
  const std::string mp4 = out + "/Album.m4a";
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a, "-if", b, "-of", mp4}));
  EXPECT_EQ(TagArgs(), (Args{mp4, "-chapter:1", "-meta:Title=a", "-chapter:2", "-meta:Title=b"}));
  EXPECT_EQ(ReadTextFile(mp4), "encoded");
  for (const std::string &part :
       Args{"Decoding: " + a, "  Title=\"a\"", "Decoded: " + a, "Decoded: " + b, "Encoding: " + mp4,
            "encode  50%", "Saved: " + mp4})
    EXPECT_TRUE(Has(r.output, part)) << part << "\n" << r.output;
  EXPECT_FALSE(Has(r.output, "\r")) << "plain lines when not on a terminal";
}

TEST_F(CliTest, RateAndTypeOptionsReachTheEncoder) {
  Tools();
  const std::string a = Wav("a.wav", 1);
  const struct {
    Args options;
    Args encoderOptions;
    std::string output;
  } cases[] = {
      {{}, {"-cbr", "192000"}, dir.file("a.mp4")}, // beside the first source, named after it
      {{"--cbr", "66"}, {"-cbr", "66000"}, dir.file("a-1.mp4")},
      {{"--br", "128"}, {"-br", "128000"}, dir.file("a-2.mp4")},
      {{"--quality", "7"}, {"-q", "0.7"}, dir.file("a-3.mp4")},
      {{"--quality", "50", "--type", "m4r"}, {"-q", "0.50"}, dir.file("a.m4r")},
      {{"--type", "m4b"}, {"-cbr", "192000"}, dir.file("a.m4b")},
  };
  for (const auto &c : cases) {
    fs::remove(dir.file("enc.args"));
    Args args = c.options;
    args.push_back(a);
    const Result r = Cli(args);
    ASSERT_EQ(r.code, 0) << r.output;
    Args expected = c.encoderOptions;
    for (const auto &part : Args{"-if", a, "-of", c.output})
      expected.push_back(part);
    EXPECT_EQ(EncArgs(), expected);
  }
}

TEST_F(CliTest, SeparateRunWithAFolderAddsItsFilesOneLevelDeep) {
  Tools();
  const std::string b = Wav("music/b.wav", 1), a = Wav("music/a.wav", 1);
  Wav("music/deeper/c.wav", 1);
  WriteTextFile(dir.file("music/notes.txt"), "x");
  const Result r = Cli({"--separate", "--no-title-from-name", "-o", out, dir.file("music")});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(ReadTextFile(out + "/a.mp4"), "encoded");
  EXPECT_EQ(ReadTextFile(out + "/b.mp4"), "encoded");
  EXPECT_FALSE(fs::exists(out + "/c.mp4"));
  EXPECT_EQ(TagArgs(), (Args{out + "/a.mp4", "-chapter:1", out + "/b.mp4", "-chapter:1"}));
  EXPECT_TRUE(Has(r.output, "1 invalid extension(s) found.")) << r.output;
}

TEST_F(CliTest, RefusedRunsExitWithOneAndSayWhy) {
  Tools();
  const std::string a = Wav("a.wav", 1, 44100), b = Wav("b.wav", 1, 48000);
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {{a, b},
       "Mixed Sample Frequency audio file set detected.\nCannot convert this set of files to "
       "MP4.\n"},
      {{"--verify", a, b}, "Mixed Sample Frequency audio file set detected.\n"},
      {{dir.file("missing.wav")}, "None of the files was accepted for conversion."},
      {{"--separate", dir.file("missing.wav")}, "None of the files was accepted for conversion."},
  };
  for (const auto &c : cases) {
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(Has(r.output, c.message)) << r.output;
  }
  EXPECT_FALSE(fs::exists(dir.file("enc.args")));
  EXPECT_TRUE(Has(Cli({dir.file("missing.wav")}).output, "Not accepted"));

  const Result verified = Cli({"--verify", a});
  EXPECT_EQ(verified.code, 0) << verified.output;
  EXPECT_TRUE(QDir(QString::fromStdString(out)).isEmpty());

  fs::remove(bin + "/neroAacEnc.exe");
  const Result noEncoder = Cli({a});
  EXPECT_EQ(noEncoder.code, 1);
  EXPECT_TRUE(Has(noEncoder.output, "The encoder neroAacEnc.exe could not be started."))
      << noEncoder.output;
}

TEST_F(CliTest, InterruptAbortsCleanly) {
  // The encoder has begun its output when Ctrl-C arrives.
  Tools("touch-arg-after -of\nsleep 20000\n");
  const std::string a = Wav("a.wav", 3);
  const std::string log = dir.file("cli.log");
  const pid_t pid = StartProgram({cli, a, "-o", out + "/Album.mp4"}, log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(out + "/Album.mp4"); }, 10000));
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  const int code = WaitExit(pid, std::chrono::seconds(60));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  const std::string output = ReadTextFile(log);
  EXPECT_EQ(code, 1) << output;
  EXPECT_TRUE(Has(output, "Abort requested - processing has stopped")) << output;
  EXPECT_FALSE(fs::exists(out + "/Album.mp4"));
  EXPECT_FALSE(fs::exists(dir.file("tag.args")));
  EXPECT_TRUE(fs::exists(a));
}

TEST_F(CliTest, InterruptDuringTaggingFailsAndSavesNothing) {
  Tools("", "sleep 20000\n"); // a tagger that reports nothing and would take long
  const std::string a = Wav("a.wav", 1);
  const std::string log = dir.file("cli.log");
  const pid_t pid = StartProgram({cli, a, "-o", out + "/Album.mp4"}, log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.file("tag.args")); }, 10000));
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  const int code = WaitExit(pid, std::chrono::seconds(60));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  const std::string output = ReadTextFile(log);
  EXPECT_NE(code, 0) << output;
  EXPECT_FALSE(Has(output, "Saved")) << output;
  EXPECT_TRUE(Has(output, "Abort requested - processing has stopped")) << output;
  EXPECT_FALSE(fs::exists(out + "/Album.mp4")) << "a stopped run leaves no output";
}

TEST_F(CliTest, DecodeFailureIsShownAndFailsTheExitCode) {
  Tools();
  MakeFakeTool(bin, "flac.exe", "print x.flac: ERROR while decoding data\nexit 1\n");
  const std::string a = Wav("a.wav", 1);
  const std::string x = dir.file("x.flac");
  WriteTextFile(x, std::string(100, 'f'));
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "convert");
    Args args{x, a, "-o", out + "/Album.mp4"};
    if (verify)
      args.push_back("--verify");
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 1) << r.output;
    for (const std::string &part :
         Args{"Decoding failed: " + x, "  x.flac: ERROR while decoding data",
              "1 of 2 file(s) could not be decoded."})
      EXPECT_TRUE(Has(r.output, part)) << part << "\n" << r.output;
  }
  // The other file was still converted, alone.
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a, "-of", out + "/Album.mp4"}));
  EXPECT_EQ(ReadTextFile(out + "/Album.mp4"), "encoded");
}

TEST_F(CliTest, InterruptDuringASilentDecoderAbortsCleanly) {
  Tools();
  MakeFakeTool(bin, "flac.exe", "args0 " + dir.file("flac.args") + "\nsleep 20000\n");
  const std::string x = dir.file("x.flac");
  WriteTextFile(x, std::string(100, 'f'));
  const std::string log = dir.file("cli.log");
  const pid_t pid = StartProgram({cli, x, Wav("a.wav", 1)}, log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir.file("flac.args")); }, 10000));
  EXPECT_EQ(TempWavs(tmp).size(), 1u); // the decoder's target, removed again after the abort
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  const int code = WaitExit(pid, std::chrono::seconds(60));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  const std::string output = ReadTextFile(log);
  EXPECT_EQ(code, 1) << output;
  EXPECT_TRUE(Has(output, "Abort requested - processing has stopped")) << output;
  EXPECT_FALSE(fs::exists(dir.file("enc.args")));
}

TEST_F(CliTest, ReaderGoingAwayDoesNotStopTheRun) {
  Tools();
  const std::string a = Wav("a.wav", 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]); // nobody reads: every write to standard output fails with a broken pipe
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::string out1 = out + "/Piped.mp4";
  std::vector<char *> args{cli.data(), const_cast<char *>(a.c_str()), const_cast<char *>("-o"),
                           out1.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 0);
  EXPECT_EQ(ReadTextFile(out1), "encoded");
}

TEST_F(CliTest, TerminalGetsASelfUpdatingProgressLine) {
  Tools();
  const std::string a = Wav("a.wav", 30);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  std::string mp4 = out + "/Term.mp4";
  std::vector<char *> args{cli.data(), const_cast<char *>(a.c_str()), const_cast<char *>("-o"),
                           mp4.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  std::string screen;
  char buffer[4096];
  for (ssize_t n;
       (n = read(master, buffer, sizeof buffer)) > 0;) // ends with EIO once the driver is gone
    screen.append(buffer, std::size_t(n));
  close(master);
  EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 0) << screen;
  EXPECT_TRUE(Has(screen, "\r\x1b[Kencode  50%")) << screen;
  EXPECT_FALSE(Has(screen, "encode  50%\r\nencode")) << screen;
}

// With the build's real encoder and tagger, when they have been built.
TEST_F(CliTest, RealEncoderMakesAChapteredFile) {
  const std::string real = VORLIX_BIN_DIR;
  if (!fs::exists(real + "/neroAacEnc.exe") || !fs::exists(real + "/neroAacTag.exe"))
    GTEST_SKIP() << "the real encoder and tagger are not built";
  const std::string a = WriteSilentWav(dir.file("One.wav"), 2),
                    b = WriteSilentWav(dir.file("Two.wav"), 3);
  const Result r = Cli({a, b, "--cbr", "128", "-o", out + "/Both.mp4"}, real + "/vorlix-cli");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_TRUE(fs::exists(out + "/Both.mp4"));
  const std::string ffprobe = FindProgram("ffprobe");
  if (ffprobe.empty())
    return;
  const ProgramResult probe =
      RunProgram({ffprobe, "-v", "error", "-show_entries", "format=duration:chapter=start_time",
                  "-of", "default=nw=1", out + "/Both.mp4"});
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  const double duration = std::stod(probe.output.substr(probe.output.find("duration=") + 9));
  EXPECT_NEAR(duration, 5.0, 0.2) << probe.output;
  std::size_t chapters = 0;
  for (std::size_t at = 0; (at = probe.output.find("start_time=", at)) != std::string::npos; ++at)
    ++chapters;
  EXPECT_EQ(chapters, 2u) << probe.output;
}

} // namespace
