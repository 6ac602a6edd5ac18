// A cue sheet's run broken from outside, through the real vorlix-cli and the real tools: the
// image's one decoding killed, or the run stopped while its tracks are encoded side by side.
// The run ends and says so, and nothing is left behind: no temporary WAV file, no partial
// output.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "FaultTesting.h"
#include "Processes.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WaitFor.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct BreakCase {
  const char *Name;
  const char *Tool;    // found among the driver's children once it writes
  bool IntoOutput;     // the tool writes into the output folder (else the temporary one)
  bool Interrupt;      // SIGINT to vorlix-cli, else SIGKILL to the tool
  int Code;            // vorlix-cli's exit code
  const char *Message; // what it must say
};

void PrintTo(const BreakCase &c, std::ostream *out) { *out << c.Name; }

class FaultCueSheetTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(FaultCueSheetTest, RunEndsReportedAndLeavesNothing) {
  const BreakCase &c = GetParam();
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  fs::create_directory(tmp);
  fs::create_directory(out);
  MakeTone(dir.file("Album.flac"), 300);
  WriteTextFile(dir.file("Album.cue"),
                "FILE \"Album.flac\" WAVE\n"
                "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    INDEX 01 01:40:00\n"
                "  TRACK 03 AUDIO\n    INDEX 01 03:20:00\n");
  const std::string log = dir.file("cli.log");
  const pid_t cli =
      StartProgram({CliPath(), "--separate", "--jobs", "3", "-o", out, dir.file("Album.cue")}, log,
                   {"TMPDIR=" + tmp});
  ASSERT_GT(cli, 0);

  pid_t tool = -1;
  int sent = -1;
  const bool broken = WaitFor(
      [&] {
        if (tool <= 0)
          tool = FindChild(cli, c.Tool);
        // The decoder writes into the run's own folder inside the temporary folder.
        const std::string folder = c.IntoOutput ? out : RunFolderIn(tmp);
        if (tool <= 0 || folder.empty() || BytesWrittenIn(tool, folder) <= 64 << 10)
          return false;
        sent = c.Interrupt ? ::kill(cli, SIGINT) : ::kill(tool, SIGKILL);
        return true;
      },
      60000);
  const int code = WaitExit(cli, 60s);
  const std::string output = ReadTextFile(log);
  ASSERT_TRUE(broken) << c.Tool << " was never seen writing\n" << output;
  ASSERT_EQ(sent, 0);
  ASSERT_NE(code, -1) << "vorlix-cli hung\n" << output;
  EXPECT_EQ(code, c.Code) << output;
  EXPECT_TRUE(Contains(output, c.Message)) << output;
  EXPECT_TRUE(TempWavs(tmp).empty()) << "temporary WAV files left";
  // A track whose file was done before the stop keeps it, said and whole; no other file stays.
  for (const std::string &name : FolderEntries(out)) {
    EXPECT_TRUE(c.Interrupt) << name << " left\n" << output;
    EXPECT_TRUE(Contains(output, "\n" + out + "/" + name + "\n")) << name << " not said saved";
    const ProgramResult probe =
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                    "stream=duration_ts", "-of", "csv=p=0", out + "/" + name});
    EXPECT_EQ(probe.Output, std::to_string(100 * 44100) + "\n") << name;
  }
  EXPECT_TRUE(WaitGone(tool, tool, 2000)) << "a process of " << c.Tool << "'s group is left";
}

INSTANTIATE_TEST_SUITE_P(Breaks, FaultCueSheetTest,
                         ::testing::Values(
                             // Every track waits for the one decoding: each of them fails with it.
                             BreakCase{"decoder_killed", "flac.exe", false, false, 1,
                                       "3 of 3 file(s) could not be decoded."},
                             BreakCase{"stopped_while_encoding", "neroAacEnc.exe", true, true, 130,
                                       "Aborted"}),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
