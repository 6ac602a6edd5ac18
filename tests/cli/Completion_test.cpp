// The bash completion of vorlix-cli, run by bash itself as the shell would on a Tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "HelpOptions.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

using Words = std::vector<std::string>;

// The completions bash offers for the words typed so far, the last being completed.
std::set<std::string> Complete(const Words &words, const std::string &folder) {
  // With -c, bash takes the word after the script as $0, so $1 is the completion file and $2 the
  // folder to complete in. After shift 2 only the typed words are left. COMP_CWORD counts from
  // zero: for vorlix-cli --ty, $# is 2 and the word being completed has index 1. The two --no
  // flags keep the startup files of whoever runs the test from changing the result.
  Words argv{"bash",
             "--norc",
             "--noprofile",
             "-c",
             "source \"$1\"; cd \"$2\"; shift 2; COMP_WORDS=(\"$@\"); "
             "COMP_CWORD=$(($# - 1)); _vorlix_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
             "bash",
             VORLIX_COMPLETION,
             folder};
  // Each word goes in as an argument of its own, so "=" and the empty word reach COMP_WORDS
  // unchanged, with no quoting needed.
  argv.insert(argv.end(), words.begin(), words.end());
  const ProgramResult r = RunProgram(argv);
  // An ASSERT would not compile here, as it returns nothing from a function that must return a
  // set.
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::set<std::string> offered;
  std::istringstream lines(r.Output);
  // For an empty COMPREPLY printf still writes one newline, so blank lines are dropped and no
  // offers give an empty set.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty())
      offered.insert(line);
  return offered;
}

TEST(Completion, OffersOptionsTheirValuesAndAudioFiles) {
  TempDir dir;
  for (const char *name : {"a.wav", "b.FLAC", "c.mp3", "d.ape", "e.W64", "f.Cue", "notes.txt",
                           "cover.JPG", "back.png"})
    WriteTextFile(dir.file(name), "x");
  std::filesystem::create_directory(dir.file("sub"));
  const struct {
    // The type is spelled out because the member has the same name as the alias Words.
    std::vector<std::string> Words;
    std::set<std::string> Offered;
  } cases[] = {
      {{"vorlix-cli", "--ty"}, {"--type"}},
      {{"vorlix-cli", "--type", "m4"}, {"m4a", "m4r", "m4b"}},
      {{"vorlix-cli", "--type", "=", "m4"}, {"m4a", "m4r", "m4b"}}, // --type=m4
      {{"vorlix-cli", "--cbr", "1"}, {"100", "128", "146", "192"}},
      {{"vorlix-cli", "--quality", ""}, {}},
      {{"vorlix-cli", "--jo"}, {"--jobs"}},
      {{"vorlix-cli", "--jobs", ""}, {}},
      {{"vorlix-cli", "--ra"}, {"--rate"}},
      {{"vorlix-cli", "--cover"}, {"--cover", "--cover-max"}},
      {{"vorlix-cli", "--cover-max", ""}, {}},
      {{"vorlix-cli", "--rate", "4"}, {"44100", "48000"}},
      {{"vorlix-cli", "--rate", "=", ""}, {"auto", "keep", "44100", "48000"}},
      {{"vorlix-cli", "-o", "no"}, {"notes.txt"}},
      {{"vorlix-cli", "--sk"}, {"--skip-existing"}},
      {{"vorlix-cli", "--per"}, {"--per-folder"}},
      {{"vorlix-cli", "--name", ""}, {}},
      {{"vorlix-cli", "--album", ""}, {}},
      {{"vorlix-cli", "--cover", ""}, {"cover.JPG", "back.png", "sub"}},
      {{"vorlix-cli", "--separate", ""},
       {"a.wav", "b.FLAC", "c.mp3", "d.ape", "e.W64", "f.Cue", "sub"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Complete(c.Words, dir.path()), c.Offered) << c.Words.back();
}

// Every option and constant bitrate that --help lists is offered, so the two cannot drift
// apart.
TEST(Completion, KnowsEveryOptionOfTheHelp) {
  const ProgramResult help = RunProgram({BuiltProgram("vorlix-cli"), "--help"});
  ASSERT_EQ(help.ExitCode, 0);
  const std::set<std::string> listed = HelpOptions(help.Output);
  // Without this, a help text in which no options were found would pass the loop below with
  // nothing checked.
  ASSERT_GT(listed.size(), 15u) << help.Output;
  // This direction only: an option that is offered but not listed in the help goes unnoticed here,
  // while the bitrates below must match both ways.
  const std::set<std::string> offered = Complete({"vorlix-cli", "-"}, ".");
  for (const std::string &name : listed)
    EXPECT_TRUE(offered.count(name)) << name;

  std::smatch rates;
  ASSERT_TRUE(std::regex_search(help.Output, rates, std::regex("constant bitrate: ([0-9, ]+)")));
  std::set<std::string> listedRates;
  // The iterator below points into this string and at the regex, so both need names and must
  // outlive the loop.
  const std::string list = rates[1];
  const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), number);
       it != std::sregex_iterator(); ++it)
    listedRates.insert(it->str());
  EXPECT_EQ(Complete({"vorlix-cli", "--cbr", ""}, "."), listedRates);
}

} // namespace
