#include "platform/Text.h"

#include <gtest/gtest.h>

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
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(AnsiToUnicode(withNul).size(), 3);
  EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(withNul)), withNul);
}
