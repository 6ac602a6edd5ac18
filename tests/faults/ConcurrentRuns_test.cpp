// Several runs of vorlix-cli at once, as a user starts them from two terminals or beside the
// window: real processes, real tools, one temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>

#include "FaultTesting.h"
#include "ToolTrap.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ConcurrentRunsTest : public ::testing::Test {
protected:
  ConcurrentRunsTest() {
    for (const auto &d : {src_, tmp_, out_})
      fs::create_directories(d);
  }
  // A run to be followed by a ToolTrap is started stopped.
  pid_t Start(const Args &args, const std::string &log, bool followed = false) {
    Args argv{CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return followed ? StartProgramStopped(argv, log, {"TMPDIR=" + tmp_})
                    : StartProgram(argv, log, {"TMPDIR=" + tmp_});
  }
  // The run's encoder, held by trap once it has opened its output, so that the run is at work
  // for as long as the test needs, however fast it encodes.
  pid_t HoldEncoder(ToolTrap &trap) {
    return trap.HoldWhen(
        "neroAacEnc.exe", [&](pid_t pid) { return BytesWrittenIn(pid, out_) >= 0; }, 60000);
  }
  static std::string Probe(const std::string &file, const std::string &entries) {
    return RunProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                       "default=nw=1:nk=1", file})
        .Output;
  }

  TempDir dir_;
  std::string src_ = dir_.file("src"), tmp_ = dir_.file("tmp"), out_ = dir_.file("out");
};

// The first run's encoder keeps its file unseen until it is whole, so the name looks free to
// a second run started meanwhile.
TEST_F(ConcurrentRunsTest, TwoRunsToOneNameMakeTwoWholeFilesWithTheirOwnAudioAndTags) {
  const std::string longWav = src_ + "/long.wav", shortWav = src_ + "/short.wav";
  MakeTone(longWav, 240);
  MakeTone(shortWav, 3, 44100, 1);
  const pid_t first = Start({"-o", out_ + "/Album.mp4", longWav}, dir_.file("first.log"), true);
  ASSERT_GT(first, 0);
  ToolTrap trap(first);
  ASSERT_GT(HoldEncoder(trap), 0) << ReadTextFile(dir_.file("first.log"));
  const pid_t second = Start({"-o", out_ + "/Album.mp4", shortWav}, dir_.file("second.log"));
  ASSERT_GT(second, 0);
  const int secondCode = WaitExit(second, 120s);
  trap.Release();
  const int firstCode = WaitExit(first, 120s);
  const std::string firstLog = ReadTextFile(dir_.file("first.log"));
  const std::string secondLog = ReadTextFile(dir_.file("second.log"));
  EXPECT_EQ(firstCode, 0) << firstLog;
  EXPECT_EQ(secondCode, 0) << secondLog;
  EXPECT_TRUE(Contains(firstLog, "Saved: " + out_ + "/Album.mp4\n")) << firstLog;
  // The second run says why it took another name.
  EXPECT_TRUE(Contains(secondLog, "Saved: " + out_ + "/Album-1.mp4 (Album.mp4 exists)\n"))
      << secondLog;
  EXPECT_EQ(FolderEntries(out_), (std::set<std::string>{"Album.mp4", "Album-1.mp4"}));

  const struct {
    std::string File, Title, Channels;
    double Seconds;
  } expected[] = {{out_ + "/Album.mp4", "long", "2", 240},
                  {out_ + "/Album-1.mp4", "short", "1", 3}};
  for (const auto &e : expected) {
    SCOPED_TRACE(e.File);
    EXPECT_EQ(Probe(e.File, "format_tags=title"), e.Title + "\n");
    EXPECT_EQ(Probe(e.File, "stream=channels"), e.Channels + "\n");
    EXPECT_NEAR(std::stod("0" + Probe(e.File, "format=duration")), e.Seconds, 0.1);
    const ProgramResult info =
        RunProgram({"mediainfo", "--Inform=General;%Title%|%Duration%", e.File});
    EXPECT_EQ(info.Output.substr(0, info.Output.find('|')), e.Title) << info.Output;
    EXPECT_NEAR(std::stod("0" + info.Output.substr(info.Output.find('|') + 1)) / 1000, e.Seconds,
                0.1)
        << info.Output;
  }
  EXPECT_TRUE(TempWavs(tmp_).empty());
}

std::vector<std::string> Without(const std::vector<std::string> &all,
                                 const std::vector<std::string> &gone) {
  std::vector<std::string> rest;
  std::set_difference(all.begin(), all.end(), gone.begin(), gone.end(), std::back_inserter(rest));
  return rest;
}

// Each run decodes a FLAC file into a temporary WAV file and then encodes it beside a long WAV
// source, holding a reserved output name: two files of its own in the temporary folder.
TEST_F(ConcurrentRunsTest, ALaterRunRemovesAKilledRunsFilesButNeverALivingRunsFiles) {
  const std::string flac = src_ + "/a.flac", longWav = src_ + "/long.wav", wav = src_ + "/b.wav";
  MakeTone(flac, 2);
  MakeTone(longWav, 240);
  MakeTone(wav, 1);

  const pid_t killed =
      Start({"-o", out_ + "/killed.mp4", flac, longWav}, dir_.file("killed.log"), true);
  ASSERT_GT(killed, 0);
  ToolTrap killedTrap(killed);
  ASSERT_GT(HoldEncoder(killedTrap), 0);
  const std::vector<std::string> killedFiles = TempWavs(tmp_);
  ASSERT_EQ(killedFiles.size(), 2u);
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  killedTrap.Release();
  WaitExit(killed, 10s);
  EXPECT_EQ(TempWavs(tmp_), killedFiles) << "nothing removes them at once";

  const pid_t living =
      Start({"-o", out_ + "/living.mp4", flac, longWav}, dir_.file("living.log"), true);
  ASSERT_GT(living, 0);
  ToolTrap livingTrap(living);
  ASSERT_GT(HoldEncoder(livingTrap), 0);
  const std::vector<std::string> livingFiles = Without(TempWavs(tmp_), killedFiles);
  ASSERT_EQ(livingFiles.size(), 2u);
  // All of them long unchanged, so that only who holds them tells them apart.
  for (const std::string &name : TempWavs(tmp_))
    fs::last_write_time(tmp_ + "/" + name, fs::file_time_type::clock::now() - 10min);

  const pid_t later = Start({"-o", out_ + "/later.mp4", wav}, dir_.file("later.log"));
  ASSERT_GT(later, 0);
  EXPECT_EQ(WaitExit(later, 120s), 0) << ReadTextFile(dir_.file("later.log"));
  EXPECT_EQ(TempWavs(tmp_), livingFiles);
  livingTrap.Release();

  EXPECT_EQ(WaitExit(living, 120s), 0) << ReadTextFile(dir_.file("living.log"));
  EXPECT_NEAR(std::stod("0" + Probe(out_ + "/living.mp4", "format=duration")), 242, 0.1);
  EXPECT_TRUE(TempWavs(tmp_).empty());
}

} // namespace
