// What the user is shown of a source's tags.
#include <gtest/gtest.h>

#include "sources/TagSet.h"

namespace {

// Compares the text lines of hand-built tag sets with the expected ones, where each entry becomes
// Name="value" and a cover path, if there is one, follows last. Quotes inside a value are doubled,
// and a set with neither tags nor cover gives no lines at all, not an empty one.
TEST(TagSet, LinesShowEachTagQuotedAsTheTaggerGetsItThenTheCover) {
  const struct {
    const char *Name;
    TTagSet Tags;
    QStringList Lines;
  } cases[] = {
      {"nothing", {}, {}},
      {"in their order, quotes doubled, an empty value shown",
       {{{"Title", "The \"Best\" – 一"}, {"Artist", ""}, {"Composer", "C"}}, {}},
       {"Title=\"The \"\"Best\"\" – 一\"", "Artist=\"\"", "Composer=\"C\""}},
      {"a value ends at a NUL, as the tagger's argument does",
       {{{"Comment", QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after")}}, {}},
       {"Comment=\"before\""}},
      {"the cover last",
       {{{"Title", "T"}}, "/tmp/~ÑQ1.TMP"},
       {"Title=\"T\"", "Cover=\"/tmp/~ÑQ1.TMP\""}},
      {"a cover alone", {{}, "/tmp/a b.jpg"}, {"Cover=\"/tmp/a b.jpg\""}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.Tags.Lines(), c.Lines) << c.Name;
}

} // namespace
