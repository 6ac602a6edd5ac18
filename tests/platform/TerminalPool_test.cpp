#include "platform/TerminalPool.h"

#include "platform/Terminal.h"

#include "FakeTool.h"
#include "Processes.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// However its sleeper stands when the pool goes, still asleep or ended and not looked at, it
// is reaped before its terminal closes; and one that has ended is reaped at the next look.
TEST(TerminalPool, LeavesNoSleeperRunningOrAsAZombie) {
  const struct {
    const char *Name;
    const char *Script;
    bool Ends, Look;
  } cases[] = {
      {"asleep when the pool goes", "sleep 60000\n", false, false},
      {"ended when the pool goes", "", true, false},
      {"ended and looked at", "print last words\n", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string pidFile = dir.file("sleeper.pid");
    const std::string sleeper =
        MakeFakeTool(dir.path(), "sleep.exe", "pid " + pidFile + "\n" + c.Script);
    pid_t pid = -1;
    {
      TerminalPool pool;
      auto terminal = std::make_unique<Terminal>(80, 24);
      ASSERT_TRUE(terminal->IsOpen());
      Process::Options options;
      options.ControllingTerminal = false;
      pool.StartSleeper({sleeper, "5000"}, terminal.get(), options);
      pool.Give(std::move(terminal));
      pid = WaitForPidFile(pidFile, 10000);
      ASSERT_GT(pid, 1) << "the sleeper never started";
      if (c.Ends) {
        ASSERT_TRUE(WaitGone(pid, pid, 10000));
      }
      if (c.Look) {
        pool.ReapSleeper();
        EXPECT_TRUE(Reaped(pid));
      }
      if (!c.Ends) {
        EXPECT_FALSE(ProcessGone(pid));
      }
    }
    EXPECT_TRUE(Reaped(pid));
    EXPECT_TRUE(ProcessGone(pid));
  }
}

} // namespace
