#include "platform/Process.h"

#include "platform/Terminal.h"

#include "FakeTool.h"
#include "Processes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ProcessTest : public testing::Test {
protected:
  std::string Tool(const std::string &script, const std::string &name = "tool.exe") {
    return MakeFakeTool(dir.path(), name, script);
  }
  TempDir dir;
  Terminal terminal{265, 200};
  Process process;
};

TEST_F(ProcessTest, RunsOnTheTerminalAndGivesTheExitCode) {
  ASSERT_TRUE(process.Start({Tool("print hello\nexit 7")}, &terminal)) << process.Error();
  EXPECT_GT(process.Pid(), 0);
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_FALSE(process.Running());
  EXPECT_EQ(process.ExitCode(), 7);
  EXPECT_EQ(terminal.Row(0), "hello");
}

TEST_F(ProcessTest, WaitReturnsAtItsTimeWhileTheToolRuns) {
  ASSERT_TRUE(process.Start({Tool("print busy\nsleep 60000")}, &terminal));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(process.Wait(150));
  EXPECT_GE(MsSince(start), 140);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_TRUE(process.Running());
  EXPECT_EQ(process.ExitCode(), -1);
  EXPECT_EQ(terminal.Row(0), "busy") << "the terminal is drained while waiting";
  process.KillGroup();
  EXPECT_FALSE(process.Running());
  EXPECT_EQ(process.ExitCode(), 128 + SIGKILL);
}

TEST_F(ProcessTest, KillGroupTakesTheToolsChildrenToo) {
  const std::string pidFile = dir.file("child.pid");
  ASSERT_TRUE(
      process.Start({Tool("child 60000 " + pidFile + "\nprint ready\nsleep 60000")}, &terminal));
  for (int i = 0; i < 500 && terminal.Row(0) != "ready"; ++i)
    process.Wait(10);
  ASSERT_EQ(terminal.Row(0), "ready");
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  ASSERT_GT(child, 1);
  const pid_t group = process.Pid();
  EXPECT_EQ(LiveProcessesInGroup(group), 2);
  process.KillGroup();
  EXPECT_TRUE(WaitGone(child, group, 1000)) << "no process of the group is left";
}

TEST_F(ProcessTest, ToolGetsItsOwnSessionTheTerminalAndItsSize) {
  ASSERT_TRUE(process.Start({Tool("tty\nsession\nenv TERM\nenv COLUMNS\nenv LINES")}, &terminal));
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_EQ(terminal.Row(0), "tty " + terminal.SlaveName() + " controlling");
  const std::string pid = std::to_string(process.Pid());
  EXPECT_EQ(terminal.Row(1), "session " + pid + " group " + pid + " pid " + pid);
  EXPECT_EQ(terminal.Row(2), "xterm");
  EXPECT_EQ(terminal.Row(3), "265");
  EXPECT_EQ(terminal.Row(4), "200");
}

TEST_F(ProcessTest, WithoutControllingTerminalTheTerminalStaysFree) {
  Process::Options options;
  options.controllingTerminal = false;
  ASSERT_TRUE(process.Start({Tool("tty\nsleep 3000")}, &terminal, options));
  for (int i = 0; i < 500 && terminal.Row(0).empty(); ++i)
    process.Wait(10);
  EXPECT_EQ(terminal.Row(0), "tty " + terminal.SlaveName() + " no-controlling");
  // A tool started meanwhile still takes the terminal as its own.
  Process second;
  ASSERT_TRUE(second.Start({Tool("tty", "second.exe")}, &terminal));
  ASSERT_TRUE(second.Wait(10000));
  EXPECT_EQ(terminal.Row(1), "tty " + terminal.SlaveName() + " controlling");
}

TEST_F(ProcessTest, WorkingFolder) {
  const std::string folder = dir.file("in here");
  std::filesystem::create_directory(folder);
  Process::Options options;
  options.workDir = folder;
  ASSERT_TRUE(process.Start({Tool("pwd")}, &terminal, options));
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_EQ(terminal.Row(0), folder);

  Process here;
  ASSERT_TRUE(here.Start({Tool("pwd", "here.exe")}, &terminal));
  ASSERT_TRUE(here.Wait(10000));
  EXPECT_EQ(terminal.Row(1), std::filesystem::current_path().string());
}

TEST_F(ProcessTest, FailedStartsAreReportedNotRun) {
  WriteTextFile(dir.file("script.txt"), "echo no shell may run this\n");
  ::chmod(dir.file("script.txt").c_str(), 0755);
  WriteTextFile(dir.file("noexec"), "#!/bin/true\n");
  std::filesystem::create_directory(dir.file("folder"));
  const std::vector<std::vector<std::string>> bad = {{},
                                                     {""},
                                                     {dir.file("missing")},
                                                     {dir.file("script.txt")},
                                                     {dir.file("noexec")},
                                                     {dir.file("folder")},
                                                     {"vorlix-no-such-program-anywhere"}};
  for (const auto &argv : bad) {
    Process attempt;
    EXPECT_FALSE(attempt.Start(argv, &terminal)) << (argv.empty() ? "(none)" : argv[0]);
    EXPECT_FALSE(attempt.Error().empty());
    EXPECT_FALSE(attempt.Running());
  }
  Process::Options options;
  options.workDir = dir.file("no such folder");
  EXPECT_FALSE(process.Start({Tool("print never")}, &terminal, options));
  EXPECT_NE(process.Error().find("folder"), std::string::npos) << process.Error();
  terminal.Drain(50);
  EXPECT_EQ(terminal.Row(0), "");
}

TEST_F(ProcessTest, BareNamesAreFoundInPath) {
  ASSERT_TRUE(process.Start({"true"}, &terminal)) << process.Error();
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_EQ(process.ExitCode(), 0);
}

TEST_F(ProcessTest, WithoutATerminalOutputIsDropped) {
  ASSERT_TRUE(process.Start({Tool("bytes 1000000\nexit 4")}, nullptr));
  ASSERT_TRUE(process.Wait(30000));
  EXPECT_EQ(process.ExitCode(), 4);
}

TEST_F(ProcessTest, MegabytesNeverBlockTheTool) {
  // Far beyond what the terminal buffers; more would time only the screen's scrolling, which
  // the sanitized build does many times slower.
  ASSERT_TRUE(process.Start({Tool("bytes 2000000\nprint end")}, &terminal));
  ASSERT_TRUE(process.Wait(60000));
  EXPECT_EQ(process.ExitCode(), 0);
  EXPECT_EQ(terminal.Row(198), "end");
}

TEST_F(ProcessTest, WaitKeepsItsTimeWhileAToolWritesWithoutPause) {
  ASSERT_TRUE(process.Start({Tool("bytes 100000000000")}, &terminal));
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(process.Wait(150));
    EXPECT_LT(MsSince(start), 1000);
  }
  process.KillGroup();
  EXPECT_FALSE(process.Running());
}

TEST_F(ProcessTest, DestructionKillsARunningTool) {
  pid_t pid;
  {
    Process running;
    ASSERT_TRUE(running.Start({Tool("sleep 60000")}, &terminal));
    pid = running.Pid();
  }
  EXPECT_TRUE(ProcessGone(pid));
}

} // namespace
