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
      // The marks and overrides of bidirectional text, and the line separators.
      {"evil\xe2\x80\xaegpj.wav", "evil\\342\\200\\256gpj.wav"}, // U+202E
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\342\\200\\252\\342\\200\\253\\342\\200\\254\\342\\200\\255"},
      {"\xe2\x81\xa6\xe2\x81\xa9", "\\342\\201\\246\\342\\201\\251"}, // U+2066, U+2069
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\342\\200\\216\\342\\200\\217\\330\\234"},
      {"a\xe2\x80\xa8"
       "b",
       "a\\342\\200\\250b"},                      // U+2028
      {"nnbsp\xe2\x80\xaf", "nnbsp\xe2\x80\xaf"}, // U+202F, a space, stays
  };
  for (const auto &c : cases)
    EXPECT_EQ(EscapeControls(c.In), c.Out) << c.In;
}

} // namespace
