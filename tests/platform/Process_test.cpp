/*
 * Runs small scripted tools through Process and checks how they start, end, are killed and fail to
 * start. The fixture gives each test a fresh folder, a terminal and a process. A test writes a
 * script with Tool, starts it and calls Wait, which both passes the time and brings the tool's
 * output to the screen, so rows are read after a Wait or a Drain. Tools started one after another
 * on the same terminal fill successive rows.
 */
#include "platform/Process.h"

#include "platform/Terminal.h"

#include "FakeTool.h"
#include "Processes.h"
#include "ScopedEnv.h"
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

// Counts on the steady clock, which no change of the system time moves, and cuts fractions off:
// 149.9 ms gives 149.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ProcessTest : public testing::Test {
protected:
  std::string Tool(const std::string &script, const std::string &name = "tool.exe") {
    return MakeFakeTool(dir_.path(), name, script);
  }
  // Members are destroyed in reverse order, so a tool still running when a test ends is killed
  // before its terminal and its folder go.
  TempDir dir_;
  Terminal terminal_{265, 200};
  Process process_;
};

TEST_F(ProcessTest, RunsOnTheTerminalAndGivesTheExitCode) {
  ASSERT_TRUE(process_.Start({Tool("print hello\nexit 7")}, &terminal_)) << process_.Error();
  EXPECT_GT(process_.Pid(), 0);
  ASSERT_TRUE(process_.Wait(10000));
  EXPECT_FALSE(process_.Running());
  EXPECT_EQ(process_.ExitCode(), 7);
  EXPECT_EQ(terminal_.Row(0), "hello");
}

TEST_F(ProcessTest, WaitReturnsAtItsTimeWhileTheToolRuns) {
  ASSERT_TRUE(process_.Start({Tool("print busy\nsleep 60000")}, &terminal_));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(process_.Wait(150));
  // The lower bound leaves 10 ms for rounding and timers; the upper one is wide enough for a busy
  // machine, yet far below the tool's 60 s sleep.
  EXPECT_GE(MsSince(start), 140);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_TRUE(process_.Running());
  EXPECT_EQ(process_.ExitCode(), -1);
  EXPECT_EQ(terminal_.Row(0), "busy") << "the terminal is drained while waiting";
  process_.KillGroup();
  EXPECT_FALSE(process_.Running());
  // A tool ended by a signal gives 128 plus the signal's number, here 128 + 9 = 137. No Wait comes
  // between, so KillGroup itself has to collect the end of the tool.
  EXPECT_EQ(process_.ExitCode(), 128 + SIGKILL);
}

TEST_F(ProcessTest, KillGroupTakesTheToolsChildrenToo) {
  const std::string pidFile = dir_.file("child.pid");
  ASSERT_TRUE(
      process_.Start({Tool("child 60000 " + pidFile + "\nprint ready\nsleep 60000")}, &terminal_));
  // Polls for at most about 5 s. Wait is used instead of a plain sleep because it also drains the
  // terminal, without which "ready" would not reach row 0.
  for (int i = 0; i < 500 && terminal_.Row(0) != "ready"; ++i)
    process_.Wait(10);
  ASSERT_EQ(terminal_.Row(0), "ready");
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  // The pid starts at 0, so a missing or empty file stops the test here, before a meaningless
  // number is looked for.
  ASSERT_GT(child, 1);
  const pid_t group = process_.Pid();
  EXPECT_EQ(LiveProcessesInGroup(group), 2);
  process_.KillGroup();
  EXPECT_TRUE(WaitGone(child, group, 1000)) << "no process of the group is left";
}

TEST_F(ProcessTest, ToolGetsItsOwnSessionTheTerminalAndItsSize) {
  ASSERT_TRUE(process_.Start({Tool("tty\nsession\nenv TERM\nenv COLUMNS\nenv LINES")}, &terminal_));
  ASSERT_TRUE(process_.Wait(10000));
  EXPECT_EQ(terminal_.Row(0), "tty " + terminal_.SlaveName() + " controlling");
  const std::string pid = std::to_string(process_.Pid());
  // Session, group and process id are equal just for a session leader, and a process must be one
  // to take a controlling terminal.
  EXPECT_EQ(terminal_.Row(1), "session " + pid + " group " + pid + " pid " + pid);
  EXPECT_EQ(terminal_.Row(2), "xterm");
  EXPECT_EQ(terminal_.Row(3), "265");
  EXPECT_EQ(terminal_.Row(4), "200");
}

TEST_F(ProcessTest, WithoutControllingTerminalTheTerminalStaysFree) {
  Process::Options options;
  options.ControllingTerminal = false;
  const std::string done = dir_.file("done");
  ASSERT_TRUE(process_.Start({Tool("tty\nawait " + done + " done")}, &terminal_, options));
  for (int i = 0; i < 500 && terminal_.Row(0).empty(); ++i)
    process_.Wait(10);
  EXPECT_EQ(terminal_.Row(0), "tty " + terminal_.SlaveName() + " no-controlling");
  // A tool started meanwhile still takes the terminal as its own.
  Process second;
  // A terminal can control one session at a time, so this tool can take it just because the first,
  // kept alive by its await line, did not.
  ASSERT_TRUE(second.Start({Tool("tty", "second.exe")}, &terminal_));
  ASSERT_TRUE(second.Wait(10000));
  EXPECT_EQ(terminal_.Row(1), "tty " + terminal_.SlaveName() + " controlling");
  EXPECT_TRUE(process_.Running()) << "the first tool is still there";
  WriteTextFile(done, "done\n");
  EXPECT_TRUE(process_.Wait(10000));
}

TEST_F(ProcessTest, WorkingFolder) {
  const std::string folder = dir_.file("in here");
  std::filesystem::create_directory(folder);
  Process::Options options;
  options.WorkDir = folder;
  ASSERT_TRUE(process_.Start({Tool("pwd")}, &terminal_, options));
  ASSERT_TRUE(process_.Wait(10000));
  EXPECT_EQ(terminal_.Row(0), folder);

  // With no WorkDir the tool starts in the caller's current folder. Its line lands in row 1, below
  // that of the first tool.
  Process here;
  ASSERT_TRUE(here.Start({Tool("pwd", "here.exe")}, &terminal_));
  ASSERT_TRUE(here.Wait(10000));
  EXPECT_EQ(terminal_.Row(1), std::filesystem::current_path().string());
}

// Tools turn what is not ASCII into question marks without a UTF-8 locale, so they get
// one whatever the caller has; a caller's own UTF-8 locale is passed on as it is.
TEST_F(ProcessTest, ToolsRunWithAUtf8Locale) {
  struct Case {
    const char *Name, *LcAll, *LcCtype, *Lang;
    const char *ChildLang; // what printenv LANG shows the tool
  };
  // LC_ALL outranks LC_CTYPE, which outranks LANG. So in the third case POSIX wins over a UTF-8
  // LANG and the tool must still be given UTF-8, while in the last LC_CTYPE already settles the
  // character set and LANG stays C.
  const Case cases[] = {
      {"no locale at all", "", "", "", "C.UTF-8"},
      {"the C locale", "", "", "C", "C.UTF-8"},
      {"LC_ALL overrides a UTF-8 LANG", "POSIX", "", "C.UTF-8", "C.UTF-8"},
      {"a UTF-8 LANG is kept", "", "", "C.utf8", "C.utf8"},
      {"a UTF-8 LC_CTYPE is enough", "", "C.UTF-8", "C", "C"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedEnv all("LC_ALL", c.LcAll), ctype("LC_CTYPE", c.LcCtype), lang("LANG", c.Lang);
    Terminal screen(80, 10);
    Process charmap, printenv;
    ASSERT_TRUE(charmap.Start({"locale", "charmap"}, &screen));
    ASSERT_TRUE(charmap.Wait(10000));
    ASSERT_TRUE(printenv.Start({"printenv", "LANG"}, &screen));
    ASSERT_TRUE(printenv.Wait(10000));
    EXPECT_EQ(screen.Row(0), "UTF-8");
    EXPECT_EQ(screen.Row(1), c.ChildLang);
  }
}

TEST_F(ProcessTest, FailedStartsAreReportedNotRun) {
  // The file may be executed but has no #! line, so the system refuses it. The execvp family would
  // then hand it to a shell, which must not happen here.
  WriteTextFile(dir_.file("script.txt"), "echo no shell may run this\n");
  ::chmod(dir_.file("script.txt").c_str(), 0755);
  WriteTextFile(dir_.file("noexec"), "#!/bin/true\n");
  std::filesystem::create_directory(dir_.file("folder"));
  const std::vector<std::vector<std::string>> bad = {{},
                                                     {""},
                                                     {dir_.file("missing")},
                                                     {dir_.file("script.txt")},
                                                     {dir_.file("noexec")},
                                                     {dir_.file("folder")},
                                                     {"vorlix-no-such-program-anywhere"}};
  for (const auto &argv : bad) {
    // A new Process for each case, so an error left by the case before can't pass for this one's.
    Process attempt;
    EXPECT_FALSE(attempt.Start(argv, &terminal_)) << (argv.empty() ? "(none)" : argv[0]);
    EXPECT_FALSE(attempt.Error().empty());
    EXPECT_FALSE(attempt.Running());
  }
  Process::Options options;
  options.WorkDir = dir_.file("no such folder");
  EXPECT_FALSE(process_.Start({Tool("print never")}, &terminal_, options));
  EXPECT_NE(process_.Error().find("folder"), std::string::npos) << process_.Error();
  // Takes in whatever a wrongly started tool might have printed; without it the row could be blank
  // merely because nothing had been read yet.
  terminal_.Drain(50);
  EXPECT_EQ(terminal_.Row(0), "");
}

TEST_F(ProcessTest, BareNamesAreFoundInPath) {
  ASSERT_TRUE(process_.Start({"true"}, &terminal_)) << process_.Error();
  ASSERT_TRUE(process_.Wait(10000));
  EXPECT_EQ(process_.ExitCode(), 0);
}

TEST_F(ProcessTest, WithoutATerminalOutputIsDropped) {
  // A million bytes is more than a pipe or terminal holds unread, so a tool whose output went
  // nowhere would block and never reach its exit line.
  ASSERT_TRUE(process_.Start({Tool("bytes 1000000\nexit 4")}, nullptr));
  ASSERT_TRUE(process_.Wait(30000));
  EXPECT_EQ(process_.ExitCode(), 4);
}

TEST_F(ProcessTest, MegabytesNeverBlockTheTool) {
  // Far beyond what the terminal buffers, in one row rewritten: scrolling moves the whole
  // screen a row, which would time only that, many times slower in the sanitized build.
  ASSERT_TRUE(process_.Start({Tool("crbytes 2000000\nwrite \\r\\x1b[K\nprint end")}, &terminal_));
  ASSERT_TRUE(process_.Wait(60000));
  EXPECT_EQ(process_.ExitCode(), 0);
  // The carriage return and the erase sequence clear the rewritten row before "end" is printed, so
  // nothing of the two million bytes is left beside it.
  EXPECT_EQ(terminal_.Row(0), "end");
  EXPECT_EQ(terminal_.Row(1), "");
}

TEST_F(ProcessTest, WaitKeepsItsTimeWhileAToolWritesWithoutPause) {
  // Far more output than can be written during the test, so there is always more to read. A Wait
  // that looked at the clock only once the terminal was empty would not return in time.
  ASSERT_TRUE(process_.Start({Tool("bytes 100000000000")}, &terminal_));
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(process_.Wait(150));
    EXPECT_LT(MsSince(start), 1000);
  }
  process_.KillGroup();
  EXPECT_FALSE(process_.Running());
}

TEST_F(ProcessTest, DestructionKillsARunningTool) {
  // Kept outside the block, since the Process that knows the pid is destroyed at its end.
  pid_t pid;
  {
    Process running;
    ASSERT_TRUE(running.Start({Tool("sleep 60000")}, &terminal_));
    pid = running.Pid();
  }
  EXPECT_TRUE(ProcessGone(pid));
}

} // namespace
