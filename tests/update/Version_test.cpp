#include "update/Versioncomp.h"
#include "update/version.h"

#include "platform/VersionBuilder.h"
#include "platform/VersionResource.h"

#include "TempDir.h"
#include "tests/platform/ElfFixture.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <fstream>

namespace {

// This test program carries a block made by the build from the project version.
const std::string OwnVersion = VORLIX_FILE_VERSION;

void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> AllProperties(const TVersionComp &c) {
  return {c.GetFileVersion(),      c.GetFileDescription(), c.GetCompanyName(),
          c.GetInternalName(),     c.GetLegalCopyright(),  c.GetLegalTrademarks(),
          c.GetOriginalFilename(), c.GetProductName(),     c.GetProductVersion(),
          c.GetComments()};
}

class VersionTest : public ::testing::Test {
protected:
  // An executable-like file with the edge-case values of the version reader, under a
  // translation other than the usual one, and binary numbers that disagree with the texts.
  std::string DutchProgram(bool withTranslation = true, const std::string &tableKey = {}) {
    TVersionInfo info;
    info.FileVersion = {2, 0, 0, 0};
    info.ProductVersion = {3, 0, 0, 0};
    info.Language = 0x0413;
    info.CodePage = 0x04E4;
    info.TableKey = tableKey;
    info.WithTranslation = withTranslation;
    info.Strings = {{"CompanyName", "Quendal"},
                    {"FileDescription", "Test program"},
                    {"FileVersion", "1.13.12.24"},
                    {"InternalName", "dutch"},
                    {"LegalCopyright", "(C) Quendal"},
                    {"OriginalFilename", "dutch.exe"},
                    {"ProductName", "Vorlix"},
                    {"ProductVersion", "1.0.0.2"},
                    {"Comments", ""}};
    const std::string path = dir_.file("dutch.exe");
    WriteBytes(path, ElfWithSection(VersionSectionName, BuildVersionBlock(info)));
    return path;
  }

  TempDir dir_;
};

} // namespace

TEST_F(VersionTest, RunningProgramCarriesTheBuildsBlock) {
  const TVersion v;
  EXPECT_EQ(v.File, "");
  EXPECT_EQ(v.FileVersion, OwnVersion);
  EXPECT_EQ(v.ProductVersion, OwnVersion);
  EXPECT_EQ(v.CompanyName, "Quendal");
  EXPECT_EQ(v.ProductName, "Vorlix");
  EXPECT_EQ(v.FileDescription, "Vorlix audio converter");
  EXPECT_EQ(v.InternalName, "update-Version_test");
  EXPECT_EQ(v.OriginalFilename, "update-Version_test");
  EXPECT_EQ(v.LegalCopyright, "Copyright (C) Quendal");
  // The build's table has no trademarks, comments or special builds: only those are marked.
  EXPECT_EQ(v.LegalTrademarks, "!.!");
  EXPECT_EQ(v.Comments, "!.!");
  EXPECT_EQ(v.SpecialBuild, "!.!");
  EXPECT_EQ(v.PrivateBuild, "!.!");
}

TEST_F(VersionTest, EdgeCaseTextsUnderDutchTranslationWinOverBinaryNumbers) {
  TVersionComp comp;
  comp.SetFile(DutchProgram());
  EXPECT_EQ(comp.GetFileVersion(), "1.13.12.24");
  EXPECT_EQ(comp.GetProductVersion(), "1.0.0.2");
  EXPECT_EQ(comp.GetOriginalFilename(), "dutch.exe");
  EXPECT_EQ(comp.GetLegalTrademarks(), "!.!"); // not in the table
  EXPECT_EQ(comp.GetComments(), "!.!");        // in the table, but empty
  EXPECT_EQ(comp.GetFile(), dir_.file("dutch.exe"));

  // Back to the empty text: the running program's values return.
  comp.SetFile("");
  EXPECT_EQ(comp.GetFileVersion(), OwnVersion);
  EXPECT_EQ(comp.GetOriginalFilename(), "update-Version_test");
}

TEST_F(VersionTest, MarkersForEachKindOfFailure) {
  WriteTextFile(dir_.file("notes.txt"), "FileVersion=1.2.3.4\n");
  struct Case {
    const char *What;
    std::string File;
    std::string Marker;
  };
  const std::vector<Case> cases = {
      {"missing file", dir_.file("nothing.exe"), "?.?"},
      {"folder", dir_.path(), "?.?"},
      {"text file", dir_.file("notes.txt"), "0.0"},
      {"no translation table", DutchProgram(false), "!.!"},
      {"table under another translation", DutchProgram(true, "040904E4"), "!.!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    TVersionComp comp;
    comp.SetFile(c.File);
    for (const std::string &value : AllProperties(comp))
      EXPECT_EQ(value, c.Marker);
  }
}

TEST_F(VersionTest, ComponentIsOwnedAndReadsOnlyWhenTold) {
  const std::string path = DutchProgram();
  auto *owner = new QObject;
  QPointer<TVersionComp> comp = new TVersionComp(owner);
  comp->SetFile(path);
  ASSERT_EQ(comp->GetFileVersion(), "1.13.12.24");
  // The values were read once; removing the file does not change them.
  std::remove(path.c_str());
  EXPECT_EQ(comp->GetFileVersion(), "1.13.12.24");
  delete owner;
  EXPECT_TRUE(comp.isNull());
}
