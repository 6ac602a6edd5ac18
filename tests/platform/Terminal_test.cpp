/*
 * Exercises a terminal's screen by two routes: bytes handed straight to Feed, and bytes written to
 * the slave side, which show up once Drain has read them. Either way the result is read back as
 * text with Row. Text for Feed spells out \r\n, while tool output uses a bare \n and must still
 * begin the next row at column zero. The fixture gives each test a fresh terminal.
 */
#include "platform/Terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class TerminalTest : public testing::Test {
protected:
  // Writes as a tool would, through the slave side.
  void WriteAsTool(const std::string &bytes) {
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    const int fd = ::open(terminal_.SlaveName().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // Output may arrive in several reads, so this repeats until a Drain with a timeout of 100
  // returns nothing.
  std::string DrainAll() {
    std::size_t total = 0;
    for (std::size_t n; (n = terminal_.Drain(100)) > 0;)
      total += n;
    return std::to_string(total);
  }

  Terminal terminal_{265, 200};
};

TEST_F(TerminalTest, OpensBlankAtTheGivenSize) {
  ASSERT_TRUE(terminal_.IsOpen());
  EXPECT_EQ(terminal_.Columns(), 265);
  EXPECT_EQ(terminal_.Rows(), 200);
  EXPECT_EQ(terminal_.Row(0), "");
  EXPECT_EQ(terminal_.Row(199), "");
  // Rows outside 0 to 199 read as empty.
  EXPECT_EQ(terminal_.Row(200), "");
  EXPECT_EQ(terminal_.Row(-1), "");
  EXPECT_FALSE(Terminal(0, 10).IsOpen());
}

TEST_F(TerminalTest, ToolOutputNewlineStartsTheNextRowAtColumnZero) {
  WriteAsTool("first\nsecond\n  third   \n");
  DrainAll();
  EXPECT_EQ(terminal_.Row(0), "first");
  EXPECT_EQ(terminal_.Row(1), "second");
  EXPECT_EQ(terminal_.Row(2), "  third   ") << "written blanks are cells like any other";
  EXPECT_EQ(terminal_.Row(3), "");
}

TEST_F(TerminalTest, CarriageReturnOverwritesAndEscapesDoNotShow) {
  // A carriage return moves the cursor without erasing, so "75%" replaces three cells and "
  // complete" stays. The backspace likewise steps back onto the c, which X overwrites.
  terminal_.Feed(
      "50% complete\r75%\r\n\x1b[1;31mred\x1b[0m bold\r\nabc\bX\r\n\x1b[2Kgone\r\x1b[2K");
  EXPECT_EQ(terminal_.Row(0), "75% complete");
  EXPECT_EQ(terminal_.Row(1), "red bold");
  EXPECT_EQ(terminal_.Row(2), "abX");
  EXPECT_EQ(terminal_.Row(3), "");
}

TEST_F(TerminalTest, Utf8TextReadsBackExactly) {
  terminal_.Feed("Ünïcode 日本語 🎵 ok");
  EXPECT_EQ(terminal_.Row(0), "Ünïcode 日本語 🎵 ok");
}

TEST_F(TerminalTest, ScrollingKeepsTheLastRows) {
  std::string text;
  for (int i = 1; i <= 300; ++i)
    text += "row " + std::to_string(i) + "\r\n";
  terminal_.Feed(text);
  // The last newline leaves an empty row at the bottom, so 200 rows hold 102 to 300, which is 199
  // rows, plus that one.
  EXPECT_EQ(terminal_.Row(0), "row 102");
  EXPECT_EQ(terminal_.Row(198), "row 300");
  EXPECT_EQ(terminal_.Row(199), "");
}

TEST_F(TerminalTest, ClearBlanksHomesAndDropsUnreadOutput) {
  terminal_.Feed("old text\r\nmore old text\r\nx");
  // Not drained before Clear, so these bytes are still waiting when it runs.
  WriteAsTool("not yet read\n");
  terminal_.Clear();
  EXPECT_EQ(terminal_.Row(0), "");
  EXPECT_EQ(terminal_.Row(1), "");
  EXPECT_EQ(terminal_.Drain(50), 0u);
  terminal_.Feed("new");
  EXPECT_EQ(terminal_.Row(0), "new");
}

TEST_F(TerminalTest, ResizeChangesTheWrapWidth) {
  ASSERT_TRUE(terminal_.Resize(10, 5));
  EXPECT_EQ(terminal_.Columns(), 10);
  EXPECT_EQ(terminal_.Rows(), 5);
  terminal_.Feed("abcdefghijKLM");
  EXPECT_EQ(terminal_.Row(0), "abcdefghij");
  EXPECT_EQ(terminal_.Row(1), "KLM");
  // A refused size must leave the earlier 10 columns in place.
  EXPECT_FALSE(terminal_.Resize(0, 5));
  EXPECT_FALSE(terminal_.Resize(10, -1));
  EXPECT_EQ(terminal_.Columns(), 10);
}

TEST_F(TerminalTest, DrainWaitsOnlyForTheFirstBytes) {
  EXPECT_EQ(terminal_.Drain(0), 0u);
  WriteAsTool("abc");
  EXPECT_EQ(terminal_.Drain(1000), 3u);
  EXPECT_EQ(terminal_.Row(0), "abc");
}

} // namespace
