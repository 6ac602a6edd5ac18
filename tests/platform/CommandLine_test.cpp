#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  std::string Line;
  std::vector<std::string> Args;
};

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTheArguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().Line), GetParam().Args) << "line: " << GetParam().Line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    testing::Values(
        SplitCase{"", {}}, SplitCase{"  \t\n ", {}}, SplitCase{"a b  c", {"a", "b", "c"}},
        SplitCase{"a\tb\nc\r\nd", {"a", "b", "c", "d"}}, SplitCase{"\"a b\" c", {"a b", "c"}},
        SplitCase{"\"\"", {""}}, SplitCase{"\"\" \"\"", {"", ""}}, SplitCase{"x \"\"", {"x", ""}},
        SplitCase{"-meta:Title=\"My \"\"Song\"\"\"", {"-meta:Title=My \"Song\""}},
        SplitCase{"-meta:Title=\"\"", {"-meta:Title="}},
        // an unbalanced quote runs to the end
        SplitCase{"\"abc", {"abc"}}, SplitCase{"\"abc def  ", {"abc def  "}},
        SplitCase{"a \"b \"\"", {"a", "b \""}}, SplitCase{"\"", {""}},
        SplitCase{"a\"b c", {"ab c"}}, SplitCase{"\"a\"b\"c\"", {"abc"}},
        SplitCase{"\"a\"\"\"", {"a\""}}, SplitCase{"\"\"\"\"", {"\""}},
        // backslashes are ordinary, also before quotes
        SplitCase{"a\\\"b", {"a\\b"}}, SplitCase{"C:\\dir\\ \"x\\\"", {"C:\\dir\\", "x\\"}},
        SplitCase{"\"in\ttab\nrow\"", {"in\ttab\nrow"}},
        SplitCase{"\"/opt/v x/flac.exe\" -d \"in file.flac\" -o out.wav",
                  {"/opt/v x/flac.exe", "-d", "in file.flac", "-o", "out.wav"}},
        SplitCase{"$HOME `id` a;b c|d", {"$HOME", "`id`", "a;b", "c|d"}}),
    [](const testing::TestParamInfo<SplitCase> &info) {
      return "Case" + std::to_string(info.index);
    });

// Characters that a shell, a splitter or a terminal could take for something else.
const std::vector<std::string> Pieces = {" ",  "  ", "\t", "\"", "\"\"", "$", "`",  ";",    "|",
                                         "\n", "\r", "-",  "\\", "'",    "a", "Z9", "é",    "日本",
                                         "&",  "*",  ">",  "(",  "=",    "#", "~",  "\x7f", "\x01"};

std::string RandomText(std::mt19937 &random) {
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<std::size_t> piece(0, Pieces.size() - 1);
  std::string text;
  for (int n = length(random); n > 0; --n)
    text += Pieces[piece(random)];
  return text;
}

TEST(SplitCommandLine, InvertsQuotingOfAnyText) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomText(random);
    ASSERT_EQ(SplitCommandLine(QuoteArgument(text)), Args{text}) << "text: " << text;
  }
}

TEST(SplitCommandLine, InvertsQuotingOfWholeCommandLines) {
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    Args args;
    std::string line;
    for (int n = static_cast<int>(random() % 6); n >= 0; --n) {
      args.push_back(RandomText(random));
      line += (line.empty() ? "" : (random() % 2 ? " " : " \t ")) + QuoteArgument(args.back());
    }
    ASSERT_EQ(SplitCommandLine(line), args) << "line: " << line;
  }
}

TEST(SplitCommandLine, QuotedPartMayStartInsideAnArgument) {
  std::mt19937 random(99);
  for (int round = 0; round < 5000; ++round) {
    const std::string value = RandomText(random);
    const Args expected = {"-if", "-meta:Title=" + value, "x"};
    ASSERT_EQ(SplitCommandLine("-if -meta:Title=" + QuoteArgument(value) + " x"), expected)
        << "value: " << value;
  }
}

// Whatever the input, splitting never fails and its result survives a quote-and-split round.
TEST(SplitCommandLine, AnyLineSplitsStably) {
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    const std::string line = RandomText(random) + RandomText(random);
    const Args args = SplitCommandLine(line);
    std::string again;
    for (const std::string &arg : args)
      again += QuoteArgument(arg) + " ";
    ASSERT_EQ(SplitCommandLine(again), args) << "line: " << line;
  }
}

TEST(QuoteArgument, DoublesInnerQuotes) {
  EXPECT_EQ(QuoteArgument(""), "\"\"");
  EXPECT_EQ(QuoteArgument("My \"Song\""), "\"My \"\"Song\"\"\"");
  EXPECT_EQ(QuoteArgument("a\\b"), "\"a\\b\"");
}

} // namespace
