// The documents the package installs beside the programs, checked by the validators a
// distribution runs and kept in step with the programs they describe.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "HelpOptions.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

const std::string Dir = VORLIX_PACKAGING_DIR;
const std::string Desktop = Dir + "/vorlix.desktop";
const std::string Metainfo = Dir + "/example.quendal.vorlix.metainfo.xml";
const std::string ManPages[] = {Dir + "/vorlix.1", Dir + "/vorlix-cli.1"};

// The first group of every match of pattern in text.
std::vector<std::string> Matches(const std::string &text, const std::string &pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.push_back((*it)[1]);
  return found;
}

TEST(Metadata, DesktopEntryAndMetainfoValidate) {
  const ProgramResult desktop = RunProgram({"desktop-file-validate", Desktop});
  EXPECT_EQ(desktop.ExitCode, 0) << desktop.Output;
  EXPECT_EQ(desktop.Output, "");
  // The addresses name the maker's site, which a test must not reach.
  const ProgramResult metainfo = RunProgram({"appstreamcli", "validate", "--no-net", Metainfo});
  EXPECT_EQ(metainfo.ExitCode, 0) << metainfo.Output;
}

TEST(Metadata, ManPagesRenderWithoutWarnings) {
  for (const std::string &page : ManPages) {
    const ProgramResult r = RunProgram({"groff", "-man", "-Tutf8", "-ww", "-b", "-z", page});
    EXPECT_EQ(r.ExitCode, 0) << page;
    EXPECT_EQ(r.Output, "") << page;
  }
}

// A new option of vorlix-cli shows in its manual page, or this fails.
TEST(Metadata, ManPageKnowsEveryOptionOfTheHelp) {
  const ProgramResult help = RunProgram({BuiltProgram("vorlix-cli"), "--help"});
  ASSERT_EQ(help.ExitCode, 0);
  const std::set<std::string> listed = HelpOptions(help.Output);
  ASSERT_GT(listed.size(), 15u) << help.Output;
  const ProgramResult page = RunProgram({"man", "-l", ManPages[1]});
  ASSERT_EQ(page.ExitCode, 0) << page.Output;
  const std::set<std::string> described = HelpOptions(page.Output);
  for (const std::string &name : listed)
    EXPECT_TRUE(described.count(name)) << name << " is not in the manual page";
}

// The media types are the ones shared-mime-info knows by these names (an alias or an
// unknown name opens nothing), and the menu entry and the metadata name the same.
TEST(Metadata, MediaTypesAreCanonicalAndAgree) {
  const std::string known = ReadTextFile("/usr/share/mime/types");
  ASSERT_FALSE(known.empty()) << "shared-mime-info's type list is missing";
  std::set<std::string> canonical;
  std::istringstream lines(known);
  for (std::string line; std::getline(lines, line);)
    canonical.insert(line);

  const std::vector<std::string> entry = Matches(ReadTextFile(Desktop), "\nMimeType=([^\n]*)");
  ASSERT_EQ(entry.size(), 1u);
  std::set<std::string> menuTypes;
  std::istringstream types(entry[0]);
  for (std::string type; std::getline(types, type, ';');)
    if (!type.empty())
      menuTypes.insert(type);
  for (const std::string &type : menuTypes)
    EXPECT_TRUE(canonical.count(type)) << type;

  const std::vector<std::string> provided =
      Matches(ReadTextFile(Metainfo), "<mediatype>([^<]*)</mediatype>");
  EXPECT_EQ(std::set<std::string>(provided.begin(), provided.end()), menuTypes);
  EXPECT_EQ(menuTypes.size(), 4u); // WAV, FLAC, APE, MP3
}

// A new version needs its release entry, changelog entry and pages, or this fails.
TEST(Metadata, EveryDocumentNamesTheProjectVersion) {
  const std::string version = VORLIX_VERSION;
  const struct {
    std::string File;
    std::string Pattern; // its first match holds the latest version
  } cases[] = {
      {Metainfo, "<release version=\"([^\"]*)\""},
      {Dir + "/debian/changelog", "^vorlix \\(([^)]*)\\)"},
      {ManPages[0], "\\.TH [^\n]*\"Vorlix ([^\"]*)\""},
      {ManPages[1], "\\.TH [^\n]*\"Vorlix ([^\"]*)\""},
  };
  for (const auto &c : cases) {
    const std::vector<std::string> found = Matches(ReadTextFile(c.File), c.Pattern);
    ASSERT_FALSE(found.empty()) << c.File;
    EXPECT_EQ(found[0], version) << c.File;
  }
}

} // namespace
