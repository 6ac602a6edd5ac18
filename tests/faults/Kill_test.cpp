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
#include "TempWavs.h"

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
  // fast it writes: a tagger may end before a look from outside finds it at work. The decoders
  // write into the run's own folder inside the temporary folder.
  ToolTrap trap(cli);
  ASSERT_TRUE(trap.Following());
  const pid_t tool = trap.HoldWhen(
      c.Tool,
      [&](pid_t pid) {
        const std::string folder = c.IntoOutput ? out : RunFolderIn(tmp);
        return !folder.empty() && BytesWrittenIn(pid, folder) > c.Bytes;
      },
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
    ::testing::Values(KillCase{"flac.exe", "long.flac", 300, 2, 2 << 20, false,
                               "decoding failed: flac.exe was killed by signal 9 (Killed)"},
                      KillCase{"lame.exe", "long.mp3", 300, 1, 2 << 20, false,
                               "decoding failed: lame.exe was killed by signal 9 (Killed)"},
                      KillCase{"mac.exe", "long.ape", 180, 2, 2 << 20, false,
                               "decoding failed: mac.exe was killed by signal 9 (Killed)"},
                      KillCase{"neroAacEnc.exe", "long.wav", 120, 2, 64 << 10, true,
                               "The encoder ended without making the MP4 file"},
                      KillCase{"neroAacTag.exe", "long.wav", 120, 2, -1, true, "Tagging failed"}),
    [](const auto &info) {
      std::string name = info.param.Tool;
      return name.substr(0, name.find('.'));
    });

} // namespace

namespace {

// How the killed run and the next one treat a name that is taken.
struct KillRunCase {
  const char *Name;
  const char *Option; // --overwrite, or empty for none
  bool OldFile;       // a file stands under the output's name before the runs
};

void PrintTo(const KillRunCase &c, std::ostream *out) { *out << c.Name; }

class FaultKillRunTest : public ::testing::TestWithParam<KillRunCase> {};

// The whole run killed while it tags (vorlix-cli and its tools with it): nothing new stands
// under the output's name (an old file there, under --overwrite, stays as it was), and what
// it left is gone with the next run into that folder.
TEST_P(FaultKillRunTest, KilledWhileTaggingLeavesNoFileUnderTheOutputsName) {
  const KillRunCase &c = GetParam();
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  fs::create_directory(tmp);
  fs::create_directory(out);
  const std::string source = dir.file("long.wav");
  MakeTone(source, 60);
  if (c.OldFile)
    WriteTextFile(out + "/run.mp4", "old");
  auto command = [&](std::vector<std::string> args) {
    if (*c.Option)
      args.insert(args.begin() + 1, c.Option);
    return args;
  };
  const std::string log = dir.file("cli.log");
  const pid_t cli = StartProgramStopped(command({CliPath(), "-o", out + "/run.mp4", source}), log,
                                        {"TMPDIR=" + tmp});
  ASSERT_GT(cli, 0);
  // Held where it stands, so that it can't finish its work before the run is killed; the
  // SIGSTOP keeps it there once the trap lets it go.
  ToolTrap trap(cli);
  ASSERT_TRUE(trap.Following());
  const pid_t tagger = trap.HoldWhen(
      "neroAacTag.exe", [](pid_t) { return true; }, 60000);
  ASSERT_GT(tagger, 0) << ReadTextFile(log);
  ASSERT_EQ(::kill(tagger, SIGSTOP), 0);
  trap.Release();
  ASSERT_EQ(::kill(cli, SIGKILL), 0);
  EXPECT_EQ(WaitExit(cli, 60s), 128 + SIGKILL);
  ::kill(-tagger, SIGKILL);
  ::kill(tagger, SIGCONT);
  ASSERT_TRUE(WaitGone(tagger, tagger, 5000));
  if (c.OldFile)
    EXPECT_EQ(ReadTextFile(out + "/run.mp4"), "old") << "the old file replaced untagged";
  else
    EXPECT_FALSE(fs::exists(out + "/run.mp4")) << "an untagged file under the output's name";
  std::set<std::string> left = FolderEntries(out);
  left.erase("run.mp4");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->rfind(".~\xC3\x91Q", 0), 0u) << *left.begin();

  // Later: what the dead run left is old now.
  for (const std::string &path : {out + "/" + *left.begin(), RunFolderIn(tmp)})
    if (!path.empty())
      fs::last_write_time(path, fs::file_time_type::clock::now() - 2min);
  const std::string again = dir.file("short.wav");
  MakeTone(again, 1);
  std::vector<std::string> nextCommand = command({CliPath(), "-q", "-o", out + "/run.mp4", again});
  nextCommand.insert(nextCommand.begin(), {"env", "TMPDIR=" + tmp});
  const ProgramResult next = RunProgram(nextCommand);
  EXPECT_EQ(next.ExitCode, 0) << next.Output;
  EXPECT_TRUE(Contains(next.Output, out + "/run.mp4\n")) << next.Output;
  EXPECT_EQ(FolderEntries(out), (std::set<std::string>{"run.mp4"}));
  EXPECT_TRUE(TempWavs(tmp).empty());
  const ProgramResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                          "format=duration", "-of", "csv=p=0", out + "/run.mp4"});
  EXPECT_NEAR(std::stod("0" + probe.Output), 1.0, 0.1) << probe.Output;
}

INSTANTIATE_TEST_SUITE_P(Names, FaultKillRunTest,
                         ::testing::Values(KillRunCase{"new_name", "", false},
                                           KillRunCase{"overwrite", "--overwrite", true}),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
