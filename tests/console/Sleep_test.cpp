/*
 * Starts the built sleep.exe as a process of its own and judges it from outside, by exit code,
 * output and the time a real wait takes.
 */
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

const std::string SleepTool = std::string(VORLIX_BIN_DIR) + "/sleep.exe";

TEST(SleepExe, SleepsTheMillisecondsGivenAndPrintsNothing) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult result = RunProgram({SleepTool, "300"});
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "");
  // Only a lower bound: starting the process adds to the time by an amount that depends on the
  // machine. The cast above drops fractions, so a wait of 299.9 ms reads as 299 and fails.
  EXPECT_GE(ms, 300);
  // Zero is a valid wait, unlike the arguments refused below.
  EXPECT_EQ(RunProgram({SleepTool, "0"}).ExitCode, 0);
}

TEST(SleepExe, RefusesWhatIsNotANumberOfMilliseconds) {
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{SleepTool},
                                             {SleepTool, ""},
                                             {SleepTool, "-5"},
                                             {SleepTool, "5s"},
                                             {SleepTool, "1", "2"},
                                             {SleepTool, "99999999999999999999999"}}) {
    const ProgramResult result = RunProgram(args);
    EXPECT_EQ(result.ExitCode, 2) << args.size();
    EXPECT_NE(result.Output, "");
  }
}

} // namespace
