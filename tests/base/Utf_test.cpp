#include "base/Utf.h"

#include <gtest/gtest.h>

TEST(Utf, Utf8AndUtf16ConvertBothWays) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
  EXPECT_EQ(Utf8ToUtf16(text), u"A\u00E9\u20AC\U0001F3B5");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf, BadSequencesAreReplacedOrEndTheText) {
  const struct {
    std::string In;
    std::u16string Replaced; // TUtf8Errors::Replace
    std::u16string Stopped;  // TUtf8Errors::Stop
  } cases[] = {
      // The byte that breaks a sequence starts afresh instead of being swallowed.
      {"a\xC3"
       "b",
       u"a\uFFFDb", u"a"},
      {"\xE2\x82", u"\uFFFD", u""},
      {"x\xF8\x80", u"x\uFFFD\uFFFD", u"x"},
      // Overlong forms and encoded surrogates are bad for one, taken as they come by the other.
      {"\xC0\xAF", u"\uFFFD", u"/"},
      {"\xC0\x80z", std::u16string(u"\uFFFDz"), std::u16string(u"\0z", 2)},
      {"\xED\xA0\x80", u"\uFFFD", std::u16string(1, char16_t(0xD800))},
      // A continuation byte as a lead: bit 5 picks the length, its low five bits count.
      {"\x81\x81", u"\uFFFD\uFFFD", std::u16string(1, char16_t(0x41))},
      // Three bytes from a lead of 0xA0 to 0xBF reach past 16 bits and are cut to them.
      {"\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD", std::u16string(1, char16_t(0xFFFF))},
      {"\xF4\x90\x80\x80!", u"\uFFFD!", u""}, // past U+10FFFF
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.In, TUtf8Errors::Replace), c.Replaced) << c.In;
    EXPECT_EQ(Utf8ToUtf16(c.In, TUtf8Errors::Stop), c.Stopped) << c.In;
  }
}
