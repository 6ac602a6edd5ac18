/*
 * Pins how SplitCommandLine cuts a line into arguments and that QuoteArgument is its inverse. A
 * table of fixed lines with their expected arguments states the rules, and random text then tries
 * mixtures the table does not list. The random tests either quote known text and split it back, or
 * split a raw line and check that quoting the result leads to the same arguments again. Their
 * seeds are constants, so a failing round can be met again on the next run.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <random>

#include "CaseName.h"

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char *Name;
  std::string Line;
  // The member takes the name of the alias Args above, so its type has to be spelled out here.
  std::vector<std::string> Args;
};

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTheArguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().Line), GetParam().Args) << "line: " << GetParam().Line;
}

// A quote opens or closes a quoted part anywhere in a word, and two in a row stand for one quote
// only inside such a part. So four quotes open, yield one quote and close, while two open and
// close at once and still count as an empty argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"only_blanks", "  \t\n ", {}},
        SplitCase{"blanks_between", "a b  c", {"a", "b", "c"}},
        SplitCase{"tabs_and_line_breaks", "a\tb\nc\r\nd", {"a", "b", "c", "d"}},
        SplitCase{"quoted_blank", "\"a b\" c", {"a b", "c"}},
        SplitCase{"empty_quotes", "\"\"", {""}},
        SplitCase{"two_empty_quotes", "\"\" \"\"", {"", ""}},
        SplitCase{"empty_quotes_last", "x \"\"", {"x", ""}},
        SplitCase{"doubled_quotes_in_a_value",
                  "-meta:Title=\"My \"\"Song\"\"\"",
                  {"-meta:Title=My \"Song\""}},
        SplitCase{"empty_quoted_value", "-meta:Title=\"\"", {"-meta:Title="}},
        // an unbalanced quote runs to the end
        SplitCase{"unbalanced_quote", "\"abc", {"abc"}},
        SplitCase{"unbalanced_quote_keeps_blanks", "\"abc def  ", {"abc def  "}},
        SplitCase{"doubled_quote_at_the_end", "a \"b \"\"", {"a", "b \""}},
        SplitCase{"lone_quote", "\"", {""}}, SplitCase{"quote_inside_a_word", "a\"b c", {"ab c"}},
        SplitCase{"quotes_around_parts", "\"a\"b\"c\"", {"abc"}},
        SplitCase{"doubled_quote_after_a_quoted_part", "\"a\"\"\"", {"a\""}},
        SplitCase{"only_a_doubled_quote", "\"\"\"\"", {"\""}},
        // backslashes are ordinary, also before quotes
        SplitCase{"backslash_before_a_quote", "a\\\"b", {"a\\b"}},
        SplitCase{
            "backslashes_before_blanks_and_quotes", "C:\\dir\\ \"x\\\"", {"C:\\dir\\", "x\\"}},
        SplitCase{"quoted_tab_and_line_break", "\"in\ttab\nrow\"", {"in\ttab\nrow"}},
        SplitCase{"tool_command_line",
                  "\"/opt/v x/flac.exe\" -d \"in file.flac\" -o out.wav",
                  {"/opt/v x/flac.exe", "-d", "in file.flac", "-o", "out.wav"}},
        SplitCase{"shell_characters", "$HOME `id` a;b c|d", {"$HOME", "`id`", "a;b", "c|d"}}),
    NamedRow());

// Characters that a shell, a splitter or a terminal could take for something else.
const std::vector<std::string> Pieces = {" ",  "  ", "\t", "\"", "\"\"", "$", "`",  ";",    "|",
                                         "\n", "\r", "-",  "\\", "'",    "a", "Z9", "é",    "日本",
                                         "&",  "*",  ">",  "(",  "=",    "#", "~",  "\x7f", "\x01"};

// Joined pieces form cases that no single piece holds, such as a backslash before a quote. A
// length of 0 gives the empty text, which has to survive quoting too.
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
    // Counting down to 0 inclusive gives 1 to 6 arguments.
    for (int n = static_cast<int>(random() % 6); n >= 0; --n) {
      args.push_back(RandomText(random));
      // Even an empty argument is quoted to two characters, so the line is empty before the first
      // argument alone and no later one misses its separator.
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
    // Raw pieces may leave a quote open, so the line need not be one that QuoteArgument could
    // write.
    const std::string line = RandomText(random) + RandomText(random);
    const Args args = SplitCommandLine(line);
    // The blank after the last argument must not add an empty one, and no arguments give an empty
    // line that splits to none.
    std::string again;
    for (const std::string &arg : args)
      again += QuoteArgument(arg) + " ";
    ASSERT_EQ(SplitCommandLine(again), args) << "line: " << line;
  }
}

TEST(QuoteArgument, DoublesInnerQuotes) {
  // Without the quotes an empty argument would vanish from the line.
  EXPECT_EQ(QuoteArgument(""), "\"\"");
  EXPECT_EQ(QuoteArgument("My \"Song\""), "\"My \"\"Song\"\"\"");
  EXPECT_EQ(QuoteArgument("a\\b"), "\"a\\b\"");
}

} // namespace
