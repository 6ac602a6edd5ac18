// What reaches the terminal of a name, tag or tool row: controls and bytes that are no UTF-8
// escaped, all other text as it is.
#include <gtest/gtest.h>

#include "cli/Escape.h"

namespace {

TEST(Escape, ControlsAndInvalidBytesAreEscapedTextStays) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"plain text, 01. Intro.wav", "plain text, 01. Intro.wav"},
      {"Bj\xc3\xb6rk \xe2\x80\x93 J\xc3\xb3ga \xf0\x9f\x8e\xb5",
       "Bj\xc3\xb6rk \xe2\x80\x93 J\xc3\xb3ga \xf0\x9f\x8e\xb5"},
      {"a\x1b]52;c;aGk=\x07z", "a\\033]52;c;aGk=\\az"},
      {"\x1b[2J\x1b]0;title\x07", "\\033[2J\\033]0;title\\a"},
      {"tab\there\r\nnext", "tab\\there\\r\\nnext"},
      {std::string("nul\0x", 5), "nul\\000x"},
      {"del\x7f", "del\\177"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \xc2\x9b"
       "2J \xc2\x85",
       "c1 \\302\\2332J \\302\\205"},               // CSI and NEL
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},             // first after C1
      {"caf\xe9", "caf\\351"},                      // Latin-1
      {"\xc0\xaf", "\\300\\257"},                   // overlong '/'
      {"\xed\xa0\x80", "\\355\\240\\200"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"}, // past U+10FFFF
      {"cut \xe2\x80", "cut \\342\\200"},           // sequence cut short
  };
  for (const auto &c : cases)
    EXPECT_EQ(EscapeControls(c.In), c.Out) << c.In;
}

} // namespace
