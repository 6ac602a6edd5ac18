// The --name templates of vorlix-cli: what each makes of a set of fields, and what it refuses.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "cli/NameTemplate.h"

namespace {

// The values are picked for the rules they meet: genre is set but empty, albumartist is absent,
// composer holds a slash, tracktotal holds an escape and a tab, and disctotal starts with two
// dots.
const TNameFields Fields = {
    {QStringLiteral("title"), QStringLiteral("Blue in Green")},
    {QStringLiteral("artist"), QStringLiteral("Miles")},
    {QStringLiteral("album"), QStringLiteral("Kind of Blue")},
    {QStringLiteral("track"), QStringLiteral("3")},
    {QStringLiteral("disc"), QStringLiteral("1")},
    {QStringLiteral("year"), QStringLiteral("1959")},
    {QStringLiteral("genre"), QStringLiteral("")},
    {QStringLiteral("composer"), QStringLiteral("AC/DC")},
    {QStringLiteral("tracktotal"), QStringLiteral("x\x1b[2J\ty")},
    {QStringLiteral("disctotal"), QStringLiteral("..hidden")},
    {QStringLiteral("source"), QStringLiteral("03 bing")},
    {QStringLiteral("n"), QStringLiteral("7")},
};

struct Row {
  std::string Name;
  std::string Template;
  std::string Expected; // the path with ".m4a", or "error: " and a part of the reason
};

class NameTemplateTest : public testing::TestWithParam<Row> {};

TEST_P(NameTemplateTest, Expands) {
  TNameTemplate name;
  QString error;
  const bool parsed = name.Parse(QString::fromStdString(GetParam().Template), error);
  const std::string &expected = GetParam().Expected;
  // Searching backwards from position 0 can match only at the start, so this asks whether the row
  // expects a refusal.
  if (expected.rfind("error: ", 0) == 0) {
    ASSERT_FALSE(parsed);
    // The 7 skips "error: ". The rest may stand anywhere in the message, so a row needs to give
    // only the telling part of it.
    EXPECT_NE(error.toStdString().find(expected.substr(7)), std::string::npos)
        << error.toStdString();
    // A refused template is never expanded.
    return;
  }
  ASSERT_TRUE(parsed) << error.toStdString();
  EXPECT_EQ(name.Expand(Fields, QStringLiteral(".m4a")).toStdString(), expected);
}

// In the first row albumartist is not set, so artist gives Miles, and track 3 padded to two digits
// gives 03. In "{{{year}}}" the doubled braces become single ones around the value, hence {1959}.
// The escape and the tab of tracktotal each become "_", which leaves x_[2J_y, and of the two
// leading dots of disctotal only the first is replaced. A slash from a value turns into "_", while
// one written in the template separates folders.
INSTANTIATE_TEST_SUITE_P(
    Rows, NameTemplateTest,
    testing::Values(Row{"folders from the template",
                        "{albumartist|artist}/{album}/{disc}-{track:02} {title}",
                        "Miles/Kind of Blue/1-03 Blue in Green.m4a"},
                    Row{"first alternative set", "{artist|albumartist}", "Miles.m4a"},
                    Row{"empty value passed over", "{genre|year}", "1959.m4a"},
                    Row{"nothing set", "{genre}", "_.m4a"},
                    Row{"empty folder name", "{genre}/{title}", "_/Blue in Green.m4a"},
                    Row{"wider padding", "{n:03}-{source}", "007-03 bing.m4a"},
                    Row{"padding leaves a non-number", "{title:02}", "Blue in Green.m4a"},
                    Row{"slash in a value", "{composer}/{title}", "AC_DC/Blue in Green.m4a"},
                    Row{"control characters in a value", "{tracktotal}", "x_[2J_y.m4a"},
                    Row{"leading dot of a value", "{disctotal}", "_.hidden.m4a"},
                    Row{"braces", "{{{year}}}", "{1959}.m4a"},
                    Row{"unknown field", "{bogus}", "error: \"bogus\" is no field"},
                    Row{"unclosed brace", "{title", "error: without its '}'"},
                    Row{"lone closing brace", "title}", "error: without its '{'"},
                    Row{"bad width", "{track:x}", "error: is no width"},
                    Row{"absolute", "/{title}", "error: cannot start with '/'"},
                    Row{"names a folder", "{artist}/", "error: names no file"},
                    Row{"climbs out", "../{title}", "error: is no folder below"},
                    Row{"empty", "", "error: empty"}),
    NamedRow());

// Each name is cut to 255 bytes at a character boundary, the file's with its type.
TEST(NameTemplate, CutsEachNameTo255BytesAtACharacterBoundary) {
  const QString longText = QString(200, QChar(u'\u00e9')); // 400 bytes of two-byte characters
  TNameTemplate name;
  QString error;
  // Both fields hold the long text, so the folder and the file name are each over the limit and
  // must be cut separately.
  ASSERT_TRUE(name.Parse(QStringLiteral("{album}/{title}"), error));
  const QString path =
      name.Expand({{QStringLiteral("album"), longText}, {QStringLiteral("title"), longText}},
                  QStringLiteral(".m4a"));
  const QStringList parts = path.split(u'/');
  // The parts are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(parts.size(), 2);
  // 255 is odd and each character takes two bytes, so 127 of them fit and the last byte stays
  // unused.
  EXPECT_EQ(parts[0].toUtf8().size(), 254) << "127 whole characters";
  EXPECT_EQ(parts[0], QString(127, QChar(u'\u00e9')));
  // The type takes 4 of the 255 bytes, which leaves 251 for the title: 125 characters, or 250
  // bytes, and 254 with the type.
  EXPECT_EQ(parts[1].toUtf8().size(), 254) << "125 characters and .m4a";
  EXPECT_TRUE(parts[1].endsWith(QStringLiteral(".m4a")));
}

} // namespace
