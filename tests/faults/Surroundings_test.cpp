// What lies around a run goes against it: few file descriptors, a small file size limit, a
// relative or crowded temporary folder, signals from outside. Real vorlix-cli, real tools.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

#include "FaultTesting.h"
#include "Processes.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WaitFor.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct CliRun {
  int Code = -1;
  std::string Output;
};

class FaultSurroundingsTest : public ::testing::Test {
protected:
  FaultSurroundingsTest() {
    for (const auto &d : {src_, tmp_, out_})
      fs::create_directories(d);
  }
  // Limits, when given, go through prlimit, which starts vorlix-cli in its own place.
  pid_t Start(const Args &args, const std::string &log, const Args &limits = {},
              const std::string &tmpdir = {}) {
    Args argv;
    if (!limits.empty()) {
      argv.push_back(FindProgram("prlimit"));
      argv.insert(argv.end(), limits.begin(), limits.end());
      argv.push_back("--");
    }
    argv.push_back(CliPath());
    argv.insert(argv.end(), args.begin(), args.end());
    return StartProgram(argv, log, {"TMPDIR=" + (tmpdir.empty() ? tmp_ : tmpdir)});
  }
  CliRun Cli(const Args &args, const Args &limits = {}, const std::string &tmpdir = {}) {
    const std::string log = dir_.file("cli.log");
    const pid_t pid = Start(args, log, limits, tmpdir);
    CliRun r;
    r.Code = pid > 0 ? WaitExit(pid, 300s) : -1;
    r.Output = ReadTextFile(log);
    return r;
  }
  std::string Source(const std::string &name, double seconds, int channels = 2) {
    MakeTone(src_ + "/" + name, seconds, 44100, channels);
    return src_ + "/" + name;
  }
  static int Chapters(const std::string &file) {
    const ProgramResult probe =
        RunProgram({"ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", file});
    return int(std::count(probe.Output.begin(), probe.Output.end(), '\n'));
  }
  static double MediainfoSeconds(const std::string &file) {
    const ProgramResult info = RunProgram({"mediainfo", "--Inform=General;%Duration%", file});
    return std::stod("0" + info.Output) / 1000;
  }

  TempDir dir_;
  std::string src_ = dir_.file("src"), tmp_ = dir_.file("tmp"), out_ = dir_.file("out");
};

// Every decoded source of a combined run waits for the encoder; none may hold a descriptor
// meanwhile. Under a soft limit below the hard one the run takes what the system allows.
TEST_F(FaultSurroundingsTest, ManySourcesUnderALowDescriptorLimitAllBecomeChapters) {
  if (FindProgram("prlimit").empty())
    GTEST_SKIP() << "no prlimit";
  const std::string one = Source("one.flac", 0.2);
  Args sources;
  for (int i = 1; i <= 60; ++i) {
    const std::string name = src_ + "/s" + std::to_string(100 + i) + ".flac";
    fs::copy_file(one, name);
    sources.push_back(name);
  }
  const struct {
    const char *Name;
    Args Limits, Options;
  } cases[] = {
      {"hard limit 40, two at work", {"--nofile=40:40"}, {"--jobs", "2"}},
      {"soft limit 40, hard 4096, as many at work as cores", {"--nofile=40:4096"}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string mp4 = out_ + "/" + std::string(c.Name).substr(0, 4) + ".mp4";
    Args args = c.Options;
    args.insert(args.end(), {"-q", "-o", mp4});
    args.insert(args.end(), sources.begin(), sources.end());
    const CliRun r = Cli(args, c.Limits);
    ASSERT_NE(r.Code, -1) << "hung\n" << r.Output;
    EXPECT_EQ(r.Code, 0) << r.Output;
    EXPECT_EQ(r.Output, mp4 + "\n");
    EXPECT_EQ(Chapters(mp4), 60);
    EXPECT_NEAR(MediainfoSeconds(mp4), 12.0, 0.2);
    EXPECT_TRUE(TempWavs(tmp_).empty());
  }
}

// The decoders run in the tool folder, where a relative temporary folder names nothing. The
// run starts in the test's folder, far from the tool folder, with TMPDIR named from there.
TEST_F(FaultSurroundingsTest, ARelativeTempFolderServesEveryDecoder) {
  const Args sources{Source("a.flac", 1), Source("b.mp3", 1), Source("c.ape", 1)};
  Args args{"env", "TMPDIR=tmp", CliPath(), "-o", out_ + "/run.mp4"};
  args.insert(args.end(), sources.begin(), sources.end());
  const ProgramResult r = RunProgram(args, dir_.path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(Chapters(out_ + "/run.mp4"), 3) << r.Output;
  EXPECT_NEAR(MediainfoSeconds(out_ + "/run.mp4"), 3.0, 0.2);
  EXPECT_TRUE(TempWavs(tmp_).empty());
}

// A decoded copy of the user's audio is the user's alone, and no name another user plants in
// the shared temporary folder stands in the way. The encoder is held once it has started, so
// that the decoded files can be looked at.
TEST_F(FaultSurroundingsTest, TempFilesArePrivateAndPlantedNamesBlockNothing) {
  const std::string flac = Source("a.flac", 1), mp3 = Source("b.mp3", 1);
  fs::permissions(flac, fs::perms(0644));
  fs::permissions(mp3, fs::perms(0644));
  // Every name the run once used, as links that lead elsewhere.
  char hex[8];
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    std::snprintf(hex, sizeof hex, "%X", n);
    fs::create_symlink(dir_.file("planted"), tmp_ + "/~\xC3\x91Q" + hex + ".TMP");
  }
  const std::string log = dir_.file("cli.log");
  const pid_t cli = Start({"-o", out_ + "/run.mp4", flac, mp3}, log);
  ASSERT_GT(cli, 0);
  pid_t encoder = -1;
  ASSERT_TRUE(WaitFor(
      [&] {
        encoder = FindChild(cli, "neroAacEnc.exe");
        return encoder > 0 && ::kill(encoder, SIGSTOP) == 0;
      },
      60000))
      << ReadTextFile(log);
  ASSERT_TRUE(WaitFor([&] { return Stopped(encoder); }, 5000));
  const std::string folder = RunFolderIn(tmp_);
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  int files = 0;
  for (const auto &entry : fs::directory_iterator(folder)) {
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << entry.path();
    EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2) << "the two decoded files";
  ::kill(encoder, SIGCONT);
  const int code = WaitExit(cli, 120s);
  EXPECT_EQ(code, 0) << ReadTextFile(log);
  EXPECT_EQ(Chapters(out_ + "/run.mp4"), 2);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(TempWavs(tmp_).size(), 0xFFFFu) << "the links of another are left alone";
}

// The signals that end a program by default end the run as Ctrl-C does: its tools stopped,
// its temporary files and its output removed, the exit code 128 + the signal.
TEST_F(FaultSurroundingsTest, EverySignalThatEndsAProgramEndsTheRunCleanly) {
  const std::string flac = Source("long.flac", 300);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string log = dir_.file("cli.log");
    const pid_t cli = Start({"-o", out_ + "/run.mp4", flac}, log);
    ASSERT_GT(cli, 0);
    pid_t decoder = -1;
    // Sent once the decoder has written part of its file.
    ASSERT_TRUE(WaitFor(
        [&] {
          if (decoder <= 0)
            decoder = FindChild(cli, "flac.exe");
          const std::string folder = RunFolderIn(tmp_);
          return decoder > 0 && !folder.empty() && BytesWrittenIn(decoder, folder) > (1 << 20);
        },
        60000))
        << ReadTextFile(log);
    ASSERT_EQ(::kill(cli, signal), 0);
    const int code = WaitExit(cli, 60s);
    const std::string output = ReadTextFile(log);
    EXPECT_EQ(code, 128 + signal) << output;
    EXPECT_TRUE(Contains(output, "Aborted\n")) << output;
    EXPECT_TRUE(TempWavs(tmp_).empty()) << "temporary files left";
    EXPECT_TRUE(FolderEntries(out_).empty());
    EXPECT_TRUE(WaitGone(decoder, decoder, 5000)) << "the decoder is left";
  }
}

// A file size limit stops the decoder where its file reaches it; that is what is said, and
// the album is not made without that source.
TEST_F(FaultSurroundingsTest, AFileSizeLimitIsReportedAsWhatItIs) {
  if (FindProgram("prlimit").empty())
    GTEST_SKIP() << "no prlimit";
  const std::string flac = Source("long.flac", 30), wav = Source("short.wav", 1);
  const CliRun r = Cli({"-o", out_ + "/run.mp4", flac, wav}, {"--fsize=1000000"});
  ASSERT_NE(r.Code, -1) << "hung\n" << r.Output;
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "vorlix-cli: " + flac +
                                     ": decoding failed: writing the decoded file " + tmp_ + "/"))
      << r.Output;
  EXPECT_TRUE(Contains(r.Output, ": File too large (flac.exe was stopped at the file size limit)"))
      << r.Output;
  EXPECT_TRUE(Contains(r.Output, "the combined file was not made")) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "vorlix-cli: " + wav +
                                     ": the combined file lost another source (its reason above)"))
      << r.Output;
  EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
  EXPECT_TRUE(TempWavs(tmp_).empty());
}

} // namespace
