// The tagger's arguments fitted into one program start.
#include "engine/TagArguments.h"

#include <gtest/gtest.h>

namespace {

std::size_t Counted(const std::vector<std::string> &args) {
  std::size_t total = sizeof(char *);
  for (const std::string &arg : args)
    total += arg.size() + 1 + sizeof(char *);
  return total;
}

} // namespace

TEST(FitArguments, CutsOnlyTheLongestValuesAtCharacterBoundaries) {
  const std::string e(3000, 'e');
  std::string accents;
  while (accents.size() < 3000)
    accents += "\xC3\xA9"; // é
  const std::vector<std::string> given = {"/opt/x/neroAacTag.exe",
                                          "/out/" + std::string(2000, 'n') + ".m4a",
                                          "-chapter:1",
                                          "-meta:Title=" + e,
                                          "-meta:Artist=short",
                                          "-meta:Comment=" + accents,
                                          "-cover:/tmp/" + std::string(2000, 'c')};
  struct Case {
    const char *Name;
    std::size_t Room;
    std::vector<std::size_t> CutArgs; // indexes of the values cut
  };
  const std::size_t whole = Counted(given);
  const std::vector<Case> cases = {
      {"everything fits", whole, {}},
      {"a little over: both long values give", whole - 100, {3, 5}},
      {"far over: the short value stays", whole - 5500, {3, 5}},
      {"not even empty values fit: nothing is cut", 4000, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = given;
    const std::vector<TCutValue> cuts = FitArguments(args, c.Room);
    std::vector<std::size_t> cutArgs;
    for (const TCutValue &cut : cuts) {
      cutArgs.push_back(cut.Argument);
      EXPECT_EQ(cut.From, given[cut.Argument].size() - given[cut.Argument].find('=') - 1);
      EXPECT_EQ(cut.To, args[cut.Argument].size() - args[cut.Argument].find('=') - 1);
    }
    EXPECT_EQ(cutArgs, c.CutArgs);
    if (!cuts.empty()) {
      EXPECT_LE(Counted(args), c.Room);
      EXPECT_GT(Counted(args) + 4, c.Room) << "no more is cut than needed";
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      EXPECT_EQ(args[i], given[i].substr(0, args[i].size())) << i;
      if (i != 3 && i != 5) {
        EXPECT_EQ(args[i], given[i]) << i;
      }
    }
    EXPECT_EQ(args[5].size() % 2, given[5].size() % 2) << "not inside an é";
    EXPECT_EQ(args[4], "-meta:Artist=short");
  }
}

TEST(FitArguments, NoValueIsLongerThanOneArgumentMayBe) {
  std::string title = "-meta:Title=";
  while (title.size() < 200 * 1024)
    title += "\xE4\xB8\x80"; // 一
  std::vector<std::string> args = {"tagger", "-meta:Comment=" + std::string(MaxArgumentBytes, 'c'),
                                   title, "-chapter:1", "-meta:Album=" + std::string(1000, 'a')};
  const std::vector<TCutValue> cuts = FitArguments(args, 64 * 1024 * 1024);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].Argument, 1u);
  EXPECT_EQ(cuts[1].Argument, 2u);
  EXPECT_EQ(args[1].size(), MaxArgumentBytes);
  EXPECT_LE(args[2].size(), MaxArgumentBytes);
  EXPECT_GT(args[2].size(), MaxArgumentBytes - 3);
  EXPECT_EQ((args[2].size() - 12) % 3, 0u) << "whole characters";
  EXPECT_EQ(args[4].size(), 1012u);
}

TEST(ArgumentRoom, LeavesTheEnvironmentAndAMargin) {
  const std::size_t room = ArgumentRoom();
  EXPECT_GT(room, 64u * 1024);
  EXPECT_LE(room, 6u * 1024 * 1024);
}
