// Each tool killed from outside in the middle of its work, through the real vorlix-cli and
// the real tools: the run ends and says so, and nothing is left behind - no temporary WAV
// file, no output, no process of the tool's group.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "FaultTesting.h"
#include "Processes.h"
#include "ToolTrap.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct KillCase {
  const char *Tool;
  const char *Source; // file name; its extension picks the decoder
  int Seconds;
  int Channels;
  // The tool is killed once it has written more than this many bytes of its output (-1: once
  // it has opened it), which the decoders write into the temporary folder and the encoder and
  // tagger into the output folder.
  long long Bytes;
  bool IntoOutput;
  const char *Message; // what vorlix-cli must say
};

void PrintTo(const KillCase &c, std::ostream *out) { *out << c.Tool; }

class FaultKillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(FaultKillTest, RunEndsReportedAndLeavesNothing) {
  const KillCase &c = GetParam();
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  fs::create_directory(tmp);
  fs::create_directory(out);
  const std::string source = dir.file(c.Source);
  MakeTone(source, c.Seconds, 44100, c.Channels);
  ASSERT_GT(SizeOf(source), 0);

  const std::string log = dir.file("cli.log");
  const pid_t cli =
      StartProgramStopped({CliPath(), "-o", out + "/run.mp4", source}, log, {"TMPDIR=" + tmp});
  ASSERT_GT(cli, 0);

  // The tool held at the system call after which it has written part of its output, however
  // fast it writes: a tagger may end before a look from outside finds it at work.
  ToolTrap trap(cli);
  ASSERT_TRUE(trap.Following());
  const pid_t tool = trap.HoldWhen(
      c.Tool, [&](pid_t pid) { return BytesWrittenIn(pid, c.IntoOutput ? out : tmp) > c.Bytes; },
      60000);
  const int killResult = tool > 0 ? ::kill(tool, SIGKILL) : -1;
  trap.Release();
  const int code = WaitExit(cli, 60s);
  const std::string output = ReadTextFile(log);
  ASSERT_GT(tool, 0) << c.Tool << " was never seen writing its output\n" << output;
  ASSERT_EQ(killResult, 0) << c.Tool << " ended before it could be killed";

  ASSERT_NE(code, -1) << "vorlix-cli hung after " << c.Tool << " was killed\n" << output;
  EXPECT_EQ(code, 1) << output;
  EXPECT_TRUE(Contains(output, c.Message)) << output;
  EXPECT_TRUE(TempWavs(tmp).empty()) << "temporary WAV files left";
  if (std::string(c.Tool) == "neroAacTag.exe") {
    // The tagger replaces the file in one step: what stays is the encoder's whole file.
    for (const auto &name : FolderEntries(out))
      EXPECT_EQ(name, "run.mp4");
    if (SizeOf(out + "/run.mp4") >= 0) {
      const ProgramResult probe =
          RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                      "csv=p=0", out + "/run.mp4"});
      EXPECT_NEAR(std::stod("0" + probe.Output), c.Seconds, 0.1) << probe.Output;
    }
  } else {
    EXPECT_TRUE(FolderEntries(out).empty())
        << "output left: " << (FolderEntries(out).empty() ? "" : *FolderEntries(out).begin())
        << "\n"
        << output;
  }
  EXPECT_TRUE(WaitGone(tool, tool, 2000)) << "a process of " << c.Tool << "'s group is left";
  EXPECT_GT(SizeOf(source), 0) << "the source must stay";
}

INSTANTIATE_TEST_SUITE_P(
    EachTool, FaultKillTest,
    ::testing::Values(KillCase{"flac.exe", "long.flac", 300, 2, 2 << 20, false, "Decoding failed"},
                      KillCase{"lame.exe", "long.mp3", 300, 1, 2 << 20, false, "Decoding failed"},
                      KillCase{"mac.exe", "long.ape", 180, 2, 2 << 20, false, "Decoding failed"},
                      KillCase{"neroAacEnc.exe", "long.wav", 120, 2, 64 << 10, true,
                               "The encoder ended without making the MP4 file"},
                      KillCase{"neroAacTag.exe", "long.wav", 120, 2, -1, true, "Tagging failed"}),
    [](const auto &info) {
      std::string name = info.param.Tool;
      return name.substr(0, name.find('.'));
    });

} // namespace
