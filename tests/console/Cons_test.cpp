#include "console/Cons.h"

#include "platform/CommandLine.h"
#include "platform/Text.h"

#include "FakeTool.h"
#include "Processes.h"
#include "RunProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

QString Quoted(const std::string &text) { return AnsiToUnicode(QuoteArgument(text)); }

std::size_t OpenFds() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

class ConsTest : public testing::Test {
protected:
  // A fake tool in the test's folder; returns its command line as the callers build it.
  QString Tool(const std::string &script, const std::string &name = "tool.exe") {
    return Quoted(MakeFakeTool(dir_.path(), name, script));
  }
  bool Run(const QString &commandLine, const QString &workDir = "0") {
    return cons_.Run("Converting to WAV...", commandLine, false, workDir);
  }
  QStringList List(std::initializer_list<const char *> rows) {
    QStringList list;
    for (const char *row : rows)
      list << QString::fromUtf8(row);
    return list;
  }

  TempDir dir_;
  TEnvironment env_;
  TCons cons_{env_};
};

TEST_F(ConsTest, StartsWithTheDocumentedState) {
  EXPECT_FALSE(cons_.Abort);
  EXPECT_EQ(cons_.BufferWidth, 265);
  EXPECT_EQ(cons_.BufferHeight, 200);
  EXPECT_FALSE(cons_.OnRead);
  EXPECT_TRUE(cons_.Lines.isEmpty());
}

TEST_F(ConsTest, SilentToolGivesOneEmptyRow) {
  ASSERT_TRUE(Run(Tool("")));
  EXPECT_EQ(cons_.Lines, QStringList{QString()});
}

TEST_F(ConsTest, TrailingBlanksAndBlankRowsAreCutInnerBlankRowsKept) {
  ASSERT_TRUE(Run(Tool(
      "print   lead  \nprint \nprint\nprint mid\t\nprint end   \nprint    \nprint\nprint \n")));
  EXPECT_EQ(cons_.Lines, List({"  lead", "", "", "mid", "end"}));
}

TEST_F(ConsTest, CarriageReturnRewritesTheRowAndNewlineStartsAtColumnZero) {
  ASSERT_TRUE(
      Run(Tool("write Progress: 10.0%\\rProgress: 55.5%\nwrite \\nnext\\nÜnïcode 日本\\n\ncr 42% "
               "complete")));
  EXPECT_EQ(cons_.Lines, List({"Progress: 55.5%", "next", "Ünïcode 日本", "42% complete"}));
}

// flac rewrites its figure with backspaces and ends the row with "done": each state shows as
// one row. The tool goes on only once a poll has shown the row (the test writes each last row
// it sees to a file the tool awaits), however fast or slow the polls come.
TEST_F(ConsTest, ARowRewrittenWithBackspacesShowsAsOneRow) {
  const std::string seen = dir_.file("seen");
  std::string back; // as far back as the figure and the word go
  for (int i = 0; i < 12; ++i)
    back += "\\x08";
  cons_.OnRead = [&](TObject *) {
    if (!cons_.Lines.isEmpty())
      std::ofstream(seen, std::ios::app) << cons_.Lines.last().toStdString() << '\n';
  };
  ASSERT_TRUE(Run(Tool("write a.flac: 37% complete" + back + "\nawait " + seen +
                       " a.flac: 37% complete\nwrite 78% complete" + back + "\nawait " + seen +
                       " a.flac: 78% complete\nwrite done         \\n\n")));
  EXPECT_EQ(cons_.Lines, QStringList{"a.flac: done"});
}

TEST_F(ConsTest, SecondRunNeverShowsTheFirstToolsText) {
  ASSERT_TRUE(Run(Tool("rows 150 first tool \nprint first tool end")));
  ASSERT_TRUE(cons_.Lines.contains("first tool end"));
  QStringList seen;
  const std::string polled = dir_.file("polled");
  cons_.OnRead = [&](TObject *sender) {
    EXPECT_EQ(sender, &cons_);
    seen += cons_.Lines;
    WriteTextFile(polled, "read\n");
  };
  // Silent until the screen has been read while it shows nothing of its own.
  ASSERT_TRUE(Run(Tool("await " + polled + " read\nprint second", "second.exe")));
  EXPECT_FALSE(seen.join('\n').contains("first")) << seen.join('\n').toStdString();
  EXPECT_EQ(cons_.Lines, QStringList{"second"});
}

TEST_F(ConsTest, ToolThatCannotStartGivesFalseAndKeepsLines) {
  ASSERT_TRUE(Run(Tool("print kept")));
  const QStringList before = cons_.Lines;
  ASSERT_EQ(before, QStringList{"kept"});
  WriteTextFile(dir_.file("plain.txt"), "not a program\n");
  ::chmod(dir_.file("plain.txt").c_str(), 0755);
  WriteTextFile(dir_.file("noexec.exe"), "#!/bin/true\n");
  std::filesystem::create_directory(dir_.file("folder.exe"));

  int reads = 0;
  cons_.OnRead = [&](TObject *) { ++reads; };
  const std::vector<QString> bad = {Quoted(dir_.file("missing.exe")),
                                    Quoted(dir_.file("missing.exe")) + " -d x",
                                    Quoted(dir_.file("plain.txt")),
                                    Quoted(dir_.file("noexec.exe")),
                                    Quoted(dir_.file("folder.exe")),
                                    "",
                                    "   ",
                                    "\"\"",
                                    "\"",
                                    Quoted(dir_.file("missing dir") + "/tool.exe")};
  for (const QString &commandLine : bad) {
    EXPECT_FALSE(Run(commandLine)) << commandLine.toStdString();
    EXPECT_EQ(cons_.Lines, before) << commandLine.toStdString();
  }
  EXPECT_FALSE(Run(Tool("print never", "good.exe"), dir_.qfile("no such folder")));
  EXPECT_EQ(cons_.Lines, before);
  EXPECT_EQ(reads, 0);
}

TEST_F(ConsTest, AbortInsideOnReadEndsTheToolAndItsGroupWithinASecond) {
  const std::string pidFile = dir_.file("child.pid");
  const QString tool =
      Tool("child 60000 " + pidFile + "\nsession\nprint started\nsleep 60000\nprint never");
  Clock::time_point abortedAt;
  long group = 0;
  cons_.OnRead = [&](TObject *) {
    for (const QString &row : cons_.Lines)
      if (row.startsWith("session "))
        group = row.section(' ', 3, 3).toLong();
    if (!cons_.Abort && cons_.Lines.contains("started")) {
      cons_.Abort = true;
      abortedAt = Clock::now();
    }
  };
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(Run(tool));
  ASSERT_TRUE(cons_.Abort) << "the tool never printed its row";
  EXPECT_LT(MsSince(abortedAt), 1000);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(cons_.Abort) << "Run must not clear Abort";
  EXPECT_FALSE(cons_.Lines.contains("never"));

  ASSERT_GT(group, 1);
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  ASSERT_GT(child, 1);
  EXPECT_TRUE(WaitGone(child, static_cast<pid_t>(group), 1000))
      << "no process of the group is left";
}

TEST_F(ConsTest, HandlerThatThrowsLeavesNoToolRunning) {
  cons_.OnRead = [&](TObject *) {
    for (const QString &row : cons_.Lines)
      if (row.startsWith("session "))
        throw std::runtime_error(row.toStdString());
  };
  pid_t tool = 0;
  try {
    Run(Tool("session\nsleep 60000"));
    ADD_FAILURE() << "the handler's error must come through";
  } catch (const std::runtime_error &error) {
    tool = static_cast<pid_t>(QString(error.what()).section(' ', 5, 5).toLong());
  }
  ASSERT_GT(tool, 1);
  EXPECT_TRUE(WaitGone(tool, tool, 1000));
  cons_.OnRead = nullptr;
  ASSERT_TRUE(Run(Tool("print next", "next.exe")));
  EXPECT_EQ(cons_.Lines, QStringList{"next"});
}

TEST_F(ConsTest, AbortAlreadySetStopsTheToolAtTheFirstPoll) {
  cons_.Abort = true;
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(Run(Tool("print begun\nsleep 60000")));
  EXPECT_LT(MsSince(start), 1000);
}

TEST_F(ConsTest, MoreThan200RowsKeepTheLast200) {
  ASSERT_TRUE(Run(Tool("rows 1000")));
  ASSERT_LE(cons_.Lines.size(), 200);
  ASSERT_GE(cons_.Lines.size(), 199);
  EXPECT_EQ(cons_.Lines.last(), "row 1000");
  const int first = 1001 - static_cast<int>(cons_.Lines.size());
  for (int i = 0; i < cons_.Lines.size(); ++i)
    ASSERT_EQ(cons_.Lines[i], QString("row %1").arg(first + i));
}

TEST_F(ConsTest, LongRowsWrapAtTheBufferWidth) {
  ASSERT_TRUE(Run(Tool("print " + std::string(265, 'a') + "bc")));
  EXPECT_EQ(cons_.Lines, QStringList({QString(265, 'a'), "bc"}));
}

TEST_F(ConsTest, WorkDirZeroMeansTheCurrentFolder) {
  ASSERT_TRUE(Run(Tool("pwd")));
  EXPECT_EQ(cons_.Lines, QStringList{QDir::currentPath()});

  const std::string folder = dir_.file("work dir $x 'q' Ü");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(Run(Tool("pwd", "other.exe"), AnsiToUnicode(folder)));
  EXPECT_EQ(cons_.Lines, QStringList{AnsiToUnicode(folder)});
}

TEST_F(ConsTest, ToolsRunInTheirOwnSessionOnTheOneSharedTerminal) {
  ASSERT_TRUE(Run(Tool("tty\nsession\nenv TERM\nenv COLUMNS\nenv LINES")));
  ASSERT_EQ(cons_.Lines.size(), 5);
  const QString tty = cons_.Lines[0];
  EXPECT_TRUE(tty.startsWith("tty /dev/pts/") && tty.endsWith(" controlling")) << tty.toStdString();
  const QStringList session = cons_.Lines[1].split(' ');
  ASSERT_EQ(session.size(), 6);
  EXPECT_EQ(session[1], session[5]) << "session leader";
  EXPECT_EQ(session[3], session[5]) << "group leader";
  EXPECT_EQ(cons_.Lines.mid(2), QStringList({"xterm", "265", "200"}));

  // Another runner later in the program uses the same terminal.
  TCons other(env_);
  ASSERT_TRUE(other.Run("encoding to MP4...", Tool("tty", "again.exe"), false, "0"));
  EXPECT_EQ(other.Lines, QStringList{tty});
}

// Each environment lends terminals of its own: a runner of another one never gets this one's
// first terminal while it is free, this one's tools go on in it, and the other environment
// closes its terminal when it goes.
TEST_F(ConsTest, EachEnvironmentLendsTerminalsOfItsOwn) {
  ASSERT_TRUE(Run(Tool("tty")));
  ASSERT_EQ(cons_.Lines.size(), 1);
  const std::string own = cons_.Lines[0].toStdString();
  const std::size_t fds = OpenFds();
  {
    const TEnvironment other;
    TCons runner(other);
    ASSERT_TRUE(runner.Run("t", Tool("tty", "other.exe"), false, "0"));
    ASSERT_EQ(runner.Lines.size(), 1);
    EXPECT_NE(runner.Lines[0].toStdString(), own);
    ASSERT_TRUE(Run(Tool("tty", "again.exe")));
    EXPECT_EQ(cons_.Lines, QStringList{QString::fromStdString(own)});
  }
  EXPECT_EQ(OpenFds(), fds);
}

TEST_F(ConsTest, PollsReadAndPumpInTheDocumentedOrder) {
  std::vector<char> events;
  std::vector<Clock::time_point> reads;
  const std::string go = dir_.file("go");
  env_.ProcessMessages = [&] { events.push_back('p'); };
  // A silent tool, held until four polls have read it.
  cons_.OnRead = [&](TObject *) {
    events.push_back('r');
    reads.push_back(Clock::now());
    if (reads.size() == 4)
      WriteTextFile(go, "go\n");
  };
  ASSERT_TRUE(Run(Tool("await " + go + " go")));
  env_.ProcessMessages = nullptr;
  // Once after the start, then a read and a pump each cycle, and a final read and pump.
  const std::string order(events.begin(), events.end());
  bool documented = order.size() >= 11 && order.size() % 2 == 1 && order[0] == 'p';
  for (std::size_t i = 1; documented && i < order.size(); i += 2)
    documented = order.compare(i, 2, "rp") == 0;
  EXPECT_TRUE(documented) << order;
  // A poll of a silent tool waits its time (150 ms) and does not spin, however fast the
  // machine.
  for (std::size_t i = 1; i < 4 && i < reads.size(); ++i)
    EXPECT_GE(reads[i] - reads[i - 1], std::chrono::milliseconds(100)) << "poll " << i;

  events.clear();
  env_.ProcessMessages = [&] { events.push_back('p'); };
  ASSERT_TRUE(Run(Tool("", "quick.exe")));
  env_.ProcessMessages = nullptr;
  EXPECT_EQ(std::string(events.begin(), events.end()), "prprp") << "a tool that ends at once";
}

TEST_F(ConsTest, WithoutOnReadNothingIsCalledAndLinesAreReadAfterwards) {
  ASSERT_TRUE(Run(Tool("print TITLE=Song")));
  EXPECT_EQ(cons_.Lines, QStringList{"TITLE=Song"});
}

TEST_F(ConsTest, MegabytesOfOutputNeverBlock) {
  const Clock::time_point start = Clock::now();
  // Far beyond what the terminal buffers, in one row rewritten: scrolling moves the whole
  // screen a row, which would time only that, many times slower in the sanitized build.
  ASSERT_TRUE(Run(Tool("crbytes 2000000\nwrite \\r\\x1b[K\nprint done")));
  EXPECT_EQ(cons_.Lines.last(), "done");
  EXPECT_LT(MsSince(start), 60000);
}

TEST_F(ConsTest, AToolWritingWithoutPauseCanStillBeAborted) {
  int reads = 0;
  cons_.OnRead = [&](TObject *) { cons_.Abort = ++reads == 3; };
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(Run(Tool("bytes 100000000000")));
  EXPECT_EQ(reads, 4) << "three polls, then the final read";
  EXPECT_LT(MsSince(start), 3000);
  ASSERT_FALSE(cons_.Lines.isEmpty());
  EXPECT_TRUE(QString(99, 'x').startsWith(cons_.Lines.last()) && !cons_.Lines.last().isEmpty())
      << cons_.Lines.last().toStdString();
}

TEST_F(ConsTest, ExitCodeDoesNotMatter) {
  EXPECT_TRUE(Run(Tool("print failing\nexit 3")));
  EXPECT_EQ(cons_.Lines, QStringList{"failing"});
}

TEST_F(ConsTest, ToolNameIsMatchedWithoutRegardToCase) {
  MakeFakeTool(dir_.path(), "neroAacTag.exe", "print tagged");
  ASSERT_TRUE(Run(Quoted(dir_.file("NEROAACTAG.EXE"))));
  EXPECT_EQ(cons_.Lines, QStringList{"tagged"});
}

// Arguments reach the tool exactly, whatever a shell would make of them.
TEST_F(ConsTest, ArgumentsReachTheToolExactly) {
  const std::string argsFile = dir_.file("args");
  const QString tool = Tool("args0 " + argsFile);
  const std::vector<std::string> args = {"-if",
                                         dir_.file("My Song (live).wav"),
                                         "say \"hi\"",
                                         "$HOME",
                                         "`id`",
                                         "a;b",
                                         "x|y",
                                         "&&",
                                         "-d",
                                         "Ünïcode 日本語.flac",
                                         "back\\slash\\",
                                         "tab\there",
                                         "new\nline",
                                         "'single'",
                                         "*",
                                         "",
                                         "--",
                                         "-meta:Title=My \"Song\""};
  QString commandLine = tool;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    commandLine += " " + Quoted(args[i]);
  commandLine += " -meta:Title=\"My \"\"Song\"\"\"";
  ASSERT_TRUE(Run(commandLine));
  EXPECT_EQ(ReadFakeArgs(argsFile), args);
}

// A program's own environment looks for its tools, sleep.exe among them, in the program folder,
// which for a test is the folder of the test program; so a copy of a small program around the
// runner runs from a folder that holds one.
TEST(ConsPrepare, StartsSleepFromTheProgramFolderOnTheFirstRunOnly) {
  TempDir dir;
  const std::string probe = dir.file("cons-probe");
  std::filesystem::copy_file(VORLIX_TEST_BIN_DIR "/vorlix-cons-probe", probe);
  ::chmod(probe.c_str(), 0755);
  MakeFakeTool(dir.path(), "Sleep.exe", "args0 " + dir.file("sleep.args") + "\nsleep 800");
  const std::string tool = MakeFakeTool(dir.path(), "tool.exe", "tty");

  const ProgramResult result = RunProgram({probe, QuoteArgument(tool)});
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(ReadFakeArgs(dir.file("sleep.args")), std::vector<std::string>{"5000"})
      << "started once, with 5000";
  long long first = -1, second = -1;
  char row[512] = "";
  ASSERT_EQ(std::sscanf(result.Output.c_str(), "first %lld\nsecond %lld\nrow %511[^\n]", &first,
                        &second, row),
            3)
      << result.Output;
  EXPECT_LT(first, 500) << "nothing waits for the helper";
  EXPECT_GE(second, 0);
  EXPECT_LT(second, 500) << "the helper is started only once";
  // The tool still takes the terminal as its own and its screen holds only its row.
  EXPECT_TRUE(std::string(row).ends_with(" controlling") &&
              !std::string(row).ends_with("no-controlling"))
      << row;
  EXPECT_EQ(result.Output.find("row ", result.Output.find("row ") + 1), std::string::npos)
      << result.Output;
}

// Each environment starts a sleeper of its own, from its own tool folder, on the first terminal
// it opens and only then, however many runners it has; a tool still takes the terminal as its
// own, and nothing waits for the sleeper. It goes with its environment, reaped.
TEST(ConsSleeper, EachEnvironmentStartsItsOwnOnceFromItsToolFolder) {
  TempDir dir;
  const std::string tool = MakeFakeTool(dir.path(), "tool.exe", "tty");
  struct Side {
    std::string Folder;
    std::optional<TEnvironment> Env;
    pid_t Sleeper = -1;
  } sides[2];
  for (int i = 0; i < 2; ++i) {
    Side &side = sides[i];
    side.Folder = dir.file("tools" + std::to_string(i));
    std::filesystem::create_directory(side.Folder);
    MakeFakeTool(
        side.Folder, "Sleep.exe",
        "args0 " + side.Folder + "/sleep.args\npid " + side.Folder + "/sleep.pid\nsleep 60000");
    side.Env.emplace();
    side.Env->ToolFolder = QString::fromStdString(side.Folder);
  }
  for (Side &side : sides) {
    SCOPED_TRACE(side.Folder);
    TCons first(*side.Env);
    const Clock::time_point start = Clock::now();
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(first.Run("t", Quoted(tool), false, "0"));
      ASSERT_EQ(first.Lines.size(), 1);
      EXPECT_TRUE(first.Lines[0].endsWith(" controlling") &&
                  !first.Lines[0].endsWith("no-controlling"))
          << first.Lines[0].toStdString();
    }
    EXPECT_LT(MsSince(start), 30000) << "a run waited for the sleeper";
    TCons second(*side.Env);
    ASSERT_TRUE(second.Run("t", Quoted(tool), false, "0"));
    side.Sleeper = WaitForPidFile(side.Folder + "/sleep.pid", 10000);
    ASSERT_GT(side.Sleeper, 1) << "no sleeper started";
    EXPECT_FALSE(ProcessGone(side.Sleeper));
  }
  EXPECT_NE(sides[0].Sleeper, sides[1].Sleeper);
  for (const Side &side : sides)
    EXPECT_EQ(ReadFakeArgs(side.Folder + "/sleep.args"), std::vector<std::string>{"5000"})
        << "started once, with 5000";

  sides[0].Env.reset();
  EXPECT_TRUE(Reaped(sides[0].Sleeper));
  EXPECT_FALSE(ProcessGone(sides[1].Sleeper)) << "the other environment's sleeper stays";
  sides[1].Env.reset();
  EXPECT_TRUE(Reaped(sides[1].Sleeper));
}

} // namespace
