// The tagger's command line made from the sources' tags, fitted into one program start.
#include "engine/TagArguments.h"

#include <gtest/gtest.h>

#include "platform/CommandLine.h"

namespace {

// Bytes a program start spends on these arguments: each one's text, its NUL and its pointer, plus
// one pointer for the null that ends the array. With 8-byte pointers, {"t", "o"} counts 8 + 10 +
// 10 = 28.
std::size_t Counted(const std::vector<std::string> &args) {
  std::size_t total = sizeof(char *);
  for (const std::string &arg : args)
    total += arg.size() + 1 + sizeof(char *);
  return total;
}

} // namespace

TEST(FitArguments, CutsOnlyTheLongestValuesAtCharacterBoundaries) {
  const std::string e(3000, 'e');
  std::string accents;
  while (accents.size() < 3000)
    accents += "\xC3\xA9"; // é
  const std::vector<std::string> given = {"/opt/x/neroAacTag.exe",
                                          "/out/" + std::string(2000, 'n') + ".m4a",
                                          "-chapter:1",
                                          "-meta:Title=" + e,
                                          "-meta:Artist=short",
                                          "-meta:Comment=" + accents,
                                          "-cover:/tmp/" + std::string(2000, 'c')};
  struct Case {
    const char *Name;
    std::size_t Room;
    std::vector<std::size_t> CutArgs; // indexes of the values cut
  };
  const std::size_t whole = Counted(given);
  // The two long values hold 6000 bytes together. Taking 100 away leaves each about 2950, taking
  // 5500 leaves about 250, still far above the 5 bytes of "short". A room of 4000 is less than the
  // program, output and cover arguments need by themselves.
  const std::vector<Case> cases = {
      {"everything fits", whole, {}},
      {"a little over: both long values give", whole - 100, {3, 5}},
      {"far over: the short value stays", whole - 5500, {3, 5}},
      {"not even empty values fit: nothing is cut", 4000, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = given;
    const std::vector<TCutValue> cuts = FitArguments(args, c.Room);
    std::vector<std::size_t> cutArgs;
    for (const TCutValue &cut : cuts) {
      cutArgs.push_back(cut.Argument);
      // Sizes are the bytes after the first '=', so the option's name is not counted.
      EXPECT_EQ(cut.From, given[cut.Argument].size() - given[cut.Argument].find('=') - 1);
      EXPECT_EQ(cut.To, args[cut.Argument].size() - args[cut.Argument].find('=') - 1);
    }
    EXPECT_EQ(cutArgs, c.CutArgs);
    if (!cuts.empty()) {
      EXPECT_LE(Counted(args), c.Room);
      // At most 3 bytes of room may stay unused, which allows for an é that has to go whole.
      EXPECT_GT(Counted(args) + 4, c.Room) << "no more is cut than needed";
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Holds for cut and uncut arguments alike: a cut takes bytes from the end only, so what is
      // left is a prefix of what was given.
      EXPECT_EQ(args[i], given[i].substr(0, args[i].size())) << i;
      if (i != 3 && i != 5) {
        EXPECT_EQ(args[i], given[i]) << i;
      }
    }
    // The 14 bytes before the value and the two bytes of each é make an even length, so an odd one
    // would mean half a character.
    EXPECT_EQ(args[5].size() % 2, given[5].size() % 2) << "not inside an é";
    EXPECT_EQ(args[4], "-meta:Artist=short");
  }
}

TEST(FitArguments, NoValueIsLongerThanOneArgumentMayBe) {
  std::string title = "-meta:Title=";
  while (title.size() < 200 * 1024)
    title += "\xE4\xB8\x80"; // 一
  // The room of 64 MiB is not the limit here, only the size of a single argument. The Comment is
  // over by the 14 bytes of its "-meta:Comment=", the title by far more, and the Album fits.
  std::vector<std::string> args = {"tagger", "-meta:Comment=" + std::string(MaxArgumentBytes, 'c'),
                                   title, "-chapter:1", "-meta:Album=" + std::string(1000, 'a')};
  const std::vector<TCutValue> cuts = FitArguments(args, 64 * 1024 * 1024);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].Argument, 1u);
  EXPECT_EQ(cuts[1].Argument, 2u);
  EXPECT_EQ(args[1].size(), MaxArgumentBytes);
  EXPECT_LE(args[2].size(), MaxArgumentBytes);
  // Up to two bytes may stay unused, because a three-byte character that does not fit goes whole.
  EXPECT_GT(args[2].size(), MaxArgumentBytes - 3);
  EXPECT_EQ((args[2].size() - 12) % 3, 0u) << "whole characters";
  EXPECT_EQ(args[4].size(), 1012u);
}

// Every tag value is one argument of its own, whatever it holds, in the order of the chapters
// and their tags; the cover follows a chapter's tags.
TEST(TaggerArguments, OneArgumentForEveryTagAfterItsChapter) {
  const QString newlines = QStringLiteral("a\nb\r\n\tc");
  const TTagSet first{{{"Title", "The \"Best\" – 一"},
                       {"Artist", ""},
                       {"Album", " blanks "},
                       {"Comment", newlines},
                       {"Composer", "\"\""}},
                      "/tmp/~ÑQ1.TMP"};
  const TTagSet none;
  // A value that looks like an option must stay inside its -meta argument and start no chapter.
  const TTagSet third{{{"Title", "-chapter:9"}}, {}};
  const TTaggerArguments built = TaggerArguments(
      "/opt/my tools/neroAacTag.exe", "/out/Say \"Hi\".m4a",
      {{"/in/a.flac", &first}, {"/in/b.wav", &none}, {"/in/c.mp3", &third}}, 64 * 1024 * 1024);
  // Quotes go round the value only, not the option's name. A quote inside is doubled, so the two
  // quotes of Composer become six: four for the pair and two around it. The source without tags
  // still gets its -chapter:2, which keeps the numbers in step with the sources.
  EXPECT_EQ(built.CommandLine,
            "\"/opt/my tools/neroAacTag.exe\" \"/out/Say \"\"Hi\"\".m4a\" -chapter:1"
            " -meta:Title=\"The \"\"Best\"\" – 一\" -meta:Artist=\"\" -meta:Album=\" blanks \""
            " -meta:Comment=\"" +
                newlines +
                "\" -meta:Composer=\"\"\"\"\"\" -cover:\"/tmp/~ÑQ1.TMP\" -chapter:2 -chapter:3"
                " -meta:Title=\"-chapter:9\"");
  // Splitting the line has to give back the raw values, with quotes, blanks and line breaks as
  // they were.
  EXPECT_EQ(SplitCommandLine(built.CommandLine.toStdString()),
            (std::vector<std::string>{
                "/opt/my tools/neroAacTag.exe", "/out/Say \"Hi\".m4a", "-chapter:1",
                "-meta:Title=The \"Best\" – 一", "-meta:Artist=", "-meta:Album= blanks ",
                "-meta:Comment=" + newlines.toStdString(), "-meta:Composer=\"\"",
                "-cover:/tmp/~ÑQ1.TMP", "-chapter:2", "-chapter:3", "-meta:Title=-chapter:9"}));
  EXPECT_TRUE(built.CutNotes.isEmpty());
}

// The whole file's tags and cover come before the first chapter, where the tagger takes
// them as the file's own over what the chapters give.
TEST(TaggerArguments, FileTagsComeBeforeTheChapters) {
  const TTagSet chapter{{{"Title", "One"}, {"Artist", "Them"}}, {}};
  const TTagSet file{{{"Artist", "Us"}, {"Track", "3"}}, "/in/cover.png"};
  const TTagSet none;
  // Artist appears twice, "Us" before -chapter:1 and "Them" after it; neither replaces the other
  // on the command line.
  EXPECT_EQ(TaggerArguments("t", "o", {{"s", &chapter}}, 64 * 1024 * 1024, &file).CommandLine,
            "\"t\" \"o\" -meta:Artist=\"Us\" -meta:Track=\"3\" -cover:\"/in/cover.png\" "
            "-chapter:1 -meta:Title=\"One\" -meta:Artist=\"Them\"");
  EXPECT_EQ(TaggerArguments("t", "o", {{"s", &chapter}}, 64 * 1024 * 1024, &none).CommandLine,
            "\"t\" \"o\" -chapter:1 -meta:Title=\"One\" -meta:Artist=\"Them\"");
}

// A value is carried as a command line carries text: up to a NUL, and a lone surrogate,
// which no code page holds, as '?'.
TEST(TaggerArguments, ValuesAsACommandLineCarriesThem) {
  // The title and the cover path both end at their NUL, so "here" and "d" are lost. 0xD800 is the
  // first half of a surrogate pair, here without its second.
  const TTagSet tags{{{"Title", QStringLiteral("cut") + QChar(u'\0') + QStringLiteral("here")},
                      {"Artist", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")}},
                     QStringLiteral("/tmp/c") + QChar(u'\0') + QStringLiteral("d")};
  EXPECT_EQ(TaggerArguments("t", "o", {{"s", &tags}}, 64 * 1024 * 1024).CommandLine,
            "\"t\" \"o\" -chapter:1 -meta:Title=\"cut\" -meta:Artist=\"a?b\" -cover:\"/tmp/c\"");
}

// With too little room the longest values are cut, requoted, and each cut is told with the
// tag's name and the source's file name.
TEST(TaggerArguments, ValuesCutToTheRoomAreToldBySource) {
  const std::string a = "\"" + std::string(999, 'a'), b(1000, 'b');
  const TTagSet first{{{"Title", QString::fromStdString(a)}, {"Album", "L"}}, {}};
  const TTagSet second{{{"Comment", QString::fromStdString(b)}}, "/tmp/cover.jpg"};
  // The arguments as the program receives them, without the command line's quoting. The room is
  // measured on these, so doubling the quote at the start of the title uses up none of it.
  const std::vector<std::string> whole = {"t",
                                          "o",
                                          "-chapter:1",
                                          "-meta:Title=" + a,
                                          "-meta:Album=L",
                                          "-chapter:2",
                                          "-meta:Comment=" + b,
                                          "-cover:/tmp/cover.jpg"};
  // 200 bytes too many: each long value gives 100.
  const TTaggerArguments built = TaggerArguments(
      "t", "o", {{"/music/a.flac", &first}, {"/music/b.ape", &second}}, Counted(whole) - 200);
  // The title keeps its quote and 899 letters, 900 bytes in all; the quote is doubled after the
  // cut.
  EXPECT_EQ(built.CommandLine.toStdString(),
            "\"t\" \"o\" -chapter:1 -meta:Title=\"\"\"" + std::string(899, 'a') +
                "\" -meta:Album=\"L\" -chapter:2 -meta:Comment=\"" + std::string(900, 'b') +
                "\" -cover:\"/tmp/cover.jpg\"");
  EXPECT_EQ(built.CutNotes,
            QStringList({"The Title of a.flac (1000 bytes) was cut to 900 bytes to fit the "
                         "tagger's command line.",
                         "The Comment of b.ape (1000 bytes) was cut to 900 bytes to fit the "
                         "tagger's command line."}));
}

TEST(ArgumentRoom, LeavesTheEnvironmentAndAMargin) {
  const std::size_t room = ArgumentRoom();
  // The room shrinks as the environment grows, so the test can check bounds but not one exact
  // number.
  EXPECT_GT(room, 64u * 1024);
  EXPECT_LE(room, 6u * 1024 * 1024);
}
