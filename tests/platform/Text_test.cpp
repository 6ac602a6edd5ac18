/*
 * Checks the conversions between QString and bytes, then how DecodeTextFile picks an encoding from
 * the content alone. A byte order mark decides first; without one, valid UTF-8 is taken as such
 * and anything else as Windows-1252.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Text, AnsiAndOemAreLosslessUtf8) {
  const QString text = QString::fromUtf8("Ünïcode 日本語 \"q\" $`;| 🎵");
  EXPECT_EQ(UnicodeToAnsi(text), std::string("Ünïcode 日本語 \"q\" $`;| 🎵"));
  EXPECT_EQ(AnsiToUnicode(UnicodeToAnsi(text)), text);
  EXPECT_EQ(OemToUnicode(UnicodeToOem(text)), text);
  EXPECT_EQ(AnsiToUnicode("\xc3\xa9"), QString(QChar(0xE9)));
}

TEST(Text, EmptyAndEmbeddedNulSurvive) {
  EXPECT_EQ(UnicodeToAnsi(QString()), std::string());
  EXPECT_TRUE(AnsiToUnicode(std::string_view()).isEmpty());
  // The explicit length keeps the NUL and the b; built from the bare literal, the string would end
  // after the a.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(AnsiToUnicode(withNul).size(), 3);
  EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(withNul)), withNul);
}

struct TTextFileCase {
  const char *Name;
  std::string Bytes;
  QString Expected;
};

TEST(Text, TextFilesInEachEncoding) {
  // A mark settles the encoding, so a bad byte after it becomes U+FFFD, while an unmarked file
  // ending in C3 is read as Windows-1252 throughout. In the cut UTF-16LE case, 4D 00 gives M and
  // the lone F6 gives U+FFFD.
  const std::vector<TTextFileCase> cases = {
      {"empty", "", ""},
      {"UTF-8", "Beyonc\xC3\xA9", QStringLiteral("Beyoncé")},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "Beyonc\xC3\xA9",
       QStringLiteral("Beyoncé")},
      {"UTF-8 mark only", "\xEF\xBB\xBF", ""},
      {"UTF-8 mark, then a bad byte",
       "\xEF\xBB\xBF"
       "a\xE9",
       QStringLiteral("a\uFFFD")},
      {"UTF-16LE", std::string("\xFF\xFEM\0\xF6\0\xAC\x20", 8), QStringLiteral("Mö€")},
      {"UTF-16BE", std::string("\xFE\xFF\0M\0\xF6\x20\xAC", 8), QStringLiteral("Mö€")},
      {"UTF-16LE cut in a unit", std::string("\xFF\xFEM\0\xF6", 5), QStringLiteral("M\uFFFD")},
      {"Windows-1252", "Mot\xF6rhead \x80 \x93q\x94 \x9F", QStringLiteral("Motörhead € “q” Ÿ")},
      {"Windows-1252 unassigned bytes", "\x81\x8D\x8F\x90\x9D",
       QStringLiteral("\u0081\u008D\u008F\u0090\u009D")},
      {"a cut UTF-8 sequence is Windows-1252", "caf\xC3", QStringLiteral("cafÃ")},
  };
  for (const TTextFileCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeTextFile(c.Bytes), c.Expected);
  }
}
