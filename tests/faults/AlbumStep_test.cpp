// A separate run with --replaygain broken from outside while it encodes and while it tags its
// album's values into the files it saved: the run ends and says so, every file it saved is
// whole, and nothing of it is left in the temporary folder, its loudness blocks included.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "FaultTesting.h"
#include "Processes.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "ToolTrap.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct AlbumCase {
  const char *Name;
  const char *Tool; // held: the second encoder, or the first tagger of the album step
  bool Stop;        // SIGINT to vorlix-cli; otherwise SIGKILL to the tool
  int Code;
  const char *Message;
  int WithAlbumGain; // files of the three left with the album's gain, at least
};

void PrintTo(const AlbumCase &c, std::ostream *out) { *out << c.Name; }

class FaultAlbumStepTest : public ::testing::TestWithParam<AlbumCase> {};

bool Holds(const std::vector<std::string> &args, const std::string &start) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string &arg) { return arg.rfind(start, 0) == 0; });
}

std::string Tag(const std::string &file, const std::string &name) {
  return RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=" + name, "-of",
                     "csv=p=0", file})
      .Output;
}

TEST_P(FaultAlbumStepTest, RunEndsReportedItsFilesWholeAndNothingLeft) {
  const AlbumCase &c = GetParam();
  TempDir dir;
  const std::string tmp = dir.file("tmp"), out = dir.file("out");
  fs::create_directory(tmp);
  fs::create_directory(out);
  Args argv = {CliPath(), "--replaygain", "--separate", "--jobs", "1", "-o", out + "/"};
  for (const char *name : {"a.flac", "b.flac", "c.flac"}) {
    MakeTone(dir.file(name), 8);
    argv.push_back(dir.file(name));
  }
  const std::string log = dir.file("cli.log");
  const pid_t cli = StartProgramStopped(argv, log, {"TMPDIR=" + tmp});
  ASSERT_GT(cli, 0);
  ToolTrap trap(cli);
  ASSERT_TRUE(trap.Following());
  std::set<pid_t> encoders;
  const bool encoder = std::string(c.Tool) == "neroAacEnc.exe";
  // The tools passed over go on untraced, so that they end as they would.
  using Look = ToolTrap::Look;
  const pid_t tool =
      trap.HoldWhen(c.Tool, std::function<Look(pid_t)>([&](pid_t pid) {
                      const std::vector<std::string> args = CommandLineOf(pid);
                      if (!encoder)
                        return Holds(args, "-meta:ReplayGainAlbumGain=") ? Look::Hold : Look::LetGo;
                      if (!Holds(args, "-loudness-blocks"))
                        return Look::LetGo;
                      encoders.insert(pid);
                      if (encoders.size() == 1)
                        return Look::LetGo;
                      return BytesWrittenIn(pid, out) > (16 << 10) ? Look::Hold : Look::Wait;
                    }),
                    60000);
  ASSERT_GT(tool, 0) << ReadTextFile(log);
  if (c.Stop) {
    ASSERT_EQ(::kill(tool, SIGSTOP), 0);
    trap.Release();
    ASSERT_EQ(::kill(cli, SIGINT), 0);
    ::kill(tool, SIGCONT);
  } else {
    ASSERT_EQ(::kill(tool, SIGKILL), 0);
    trap.Release();
  }
  const int code = WaitExit(cli, 60s);
  const std::string output = ReadTextFile(log);
  ASSERT_NE(code, -1) << "vorlix-cli hung\n" << output;
  EXPECT_EQ(code, c.Code) << output;
  EXPECT_TRUE(Contains(output, c.Message)) << output;
  EXPECT_TRUE(WaitGone(tool, tool, 5000));

  int withAlbumGain = 0;
  for (const std::string &name : FolderEntries(out)) {
    SCOPED_TRACE(name);
    EXPECT_NE(name.rfind('.', 0), 0u) << "a hidden file left";
    const ProgramResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                            "format=duration", "-of", "csv=p=0", out + "/" + name});
    EXPECT_NEAR(std::stod("0" + probe.Output), 8.0, 0.1) << probe.Output;
    withAlbumGain += !Tag(out + "/" + name, "replaygain_album_gain").empty();
  }
  EXPECT_GE(withAlbumGain, c.WithAlbumGain);
  EXPECT_TRUE(FolderEntries(tmp).empty())
      << "left in the temporary folder: " << *FolderEntries(tmp).begin();
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultAlbumStepTest,
                         ::testing::Values(AlbumCase{"stopped_while_encoding", "neroAacEnc.exe",
                                                     true, 130, "Aborted", 0},
                                           AlbumCase{
                                               "encoder_killed", "neroAacEnc.exe", false, 1,
                                               "The encoder ended without making the MP4 file", 2},
                                           AlbumCase{"stopped_while_tagging_the_album",
                                                     "neroAacTag.exe", true, 130, "Aborted", 0},
                                           AlbumCase{"album_tagger_killed", "neroAacTag.exe", false,
                                                     1, "could not add the album's loudness", 2}),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
