#include "platform/VersionBuilder.h"
#include "platform/VersionResource.h"

#include "TempDir.h"
#include "tests/platform/ElfFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>

namespace {

std::uint16_t At16(const TVersionBlock &b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t At32(const TVersionBlock &b, std::size_t at) {
  return At16(b, at) | (std::uint32_t(At16(b, at + 2)) << 16);
}
std::string KeyAt(const TVersionBlock &b, std::size_t at) {
  std::string key;
  for (std::size_t p = at + 6; At16(b, p) != 0; p += 2)
    key.push_back(static_cast<char>(At16(b, p)));
  return key;
}

void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TVersionInfo SampleInfo() {
  TVersionInfo info;
  info.FileVersion = {9, 8, 7, 6};
  info.Language = 0x0413;
  info.CodePage = 0x04E4;
  info.Strings = {{"FileVersion", "1.13.12.24"},
                  {"ProductVersion", "1.0.0.2"},
                  {"CompanyName", "Quendal"},
                  {"Comments", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"}};
  return info;
}

} // namespace

// The builder must follow the documented layout on its own, not just agree with the reader.
TEST(VersionBlockLayout, RootFixedPartAndChildrenSitWhereTheLayoutPutsThem) {
  const TVersionBlock b = BuildVersionBlock(SampleInfo());
  ASSERT_GE(b.size(), 100u);
  EXPECT_EQ(At16(b, 0), b.size());           // wLength covers the whole block
  EXPECT_EQ(At16(b, 2), 52);                 // wValueLength: VS_FIXEDFILEINFO
  EXPECT_EQ(At16(b, 4), 0);                  // binary
  EXPECT_EQ(KeyAt(b, 0), "VS_VERSION_INFO"); // 6 + 32 bytes, padded to 40
  EXPECT_EQ(At32(b, 40), 0xFEEF04BDu);
  EXPECT_EQ(At32(b, 48), (9u << 16) | 8u); // dwFileVersionMS
  EXPECT_EQ(At32(b, 52), (7u << 16) | 6u); // dwFileVersionLS
  // First child right after the 52-byte value: StringFileInfo, then its table.
  EXPECT_EQ(KeyAt(b, 92), "StringFileInfo");
  const std::size_t table = 92 + 6 + 30; // key "StringFileInfo" + NUL: 128, aligned
  EXPECT_EQ(KeyAt(b, table), "041304E4");
  const std::size_t first = table + 6 + 18 + 0; // key of 8 + NUL: 152, aligned
  EXPECT_EQ(KeyAt(b, first), "FileVersion");
  EXPECT_EQ(At16(b, first + 2), 11); // "1.13.12.24" + NUL, in words
  EXPECT_EQ(At16(b, first + 4), 1);  // text
  // VarFileInfo follows StringFileInfo at the next 32-bit boundary.
  const std::size_t var = (92 + At16(b, 92) + 3) & ~std::size_t(3);
  EXPECT_EQ(KeyAt(b, var), "VarFileInfo");
}

TEST(VersionBlockQuery, ReadsValuesTranslationAndFixedPart) {
  const TVersionBlock b = BuildVersionBlock(SampleInfo());
  EXPECT_EQ(FirstTranslation(b), 0x04E40413u);
  EXPECT_EQ(QueryVersionString(b, "\\StringFileInfo\\041304E4\\FileVersion"), "1.13.12.24");
  // Keys are matched without regard to letter case: a resource may spell them either way.
  EXPECT_EQ(QueryVersionString(b, "\\stringfileinfo\\041304e4\\productversion"), "1.0.0.2");
  EXPECT_EQ(QueryVersionString(b, "\\StringFileInfo\\041304E4\\Comments"),
            "caf\xC3\xA9 \xF0\x9F\x8E\xB5");
  EXPECT_FALSE(QueryVersionString(b, "\\StringFileInfo\\041304E4\\LegalTrademarks"));
  EXPECT_FALSE(QueryVersionString(b, "\\StringFileInfo\\040904E4\\FileVersion"));
  const auto fixed = QueryVersionValue(b, "\\");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->size(), 52u);

  TVersionInfo none = SampleInfo();
  none.WithTranslation = false;
  EXPECT_FALSE(FirstTranslation(BuildVersionBlock(none)));
}

// Every cut and every single-byte change must give an answer or nothing, never a read past
// the block (the sanitizer build turns such a read into a failure).
TEST(VersionBlockQuery, DamagedBlocksNeverReadPastTheirEnd) {
  const TVersionBlock good = BuildVersionBlock(SampleInfo());
  const char *paths[] = {"\\StringFileInfo\\041304E4\\FileVersion",
                         "\\StringFileInfo\\041304E4\\Comments", "\\VarFileInfo\\Translation",
                         "\\"};
  const auto probe = [&](const TVersionBlock &b) {
    for (const char *path : paths)
      (void)QueryVersionString(b, path);
    (void)FirstTranslation(b);
  };
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    probe(TVersionBlock(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (std::uint8_t v : {std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(0x07)}) {
      TVersionBlock b = good;
      b[at] = v;
      probe(b);
    }
  }
  // A child claiming more than its parent holds is not followed.
  TVersionBlock b = good;
  b[92] = 0xFF, b[93] = 0xFF;
  EXPECT_FALSE(QueryVersionString(b, "\\StringFileInfo\\041304E4\\FileVersion"));
}

class VersionSectionTest : public ::testing::Test {
protected:
  TempDir dir_;
  TVersionBlock block_ = BuildVersionBlock(SampleInfo());
};

TEST_F(VersionSectionTest, FoundInEveryElfClassAndByteOrder) {
  for (ElfLayout layout : {ElfLayout{true, false}, ElfLayout{false, false}, ElfLayout{true, true},
                           ElfLayout{false, true}}) {
    SCOPED_TRACE(std::string(layout.Is64 ? "64" : "32") + (layout.Big ? " big" : " little"));
    const std::string path = dir_.file("prog");
    // Bytes after the block inside the section are not part of it.
    std::vector<std::uint8_t> data = block_;
    data.insert(data.end(), 16, 0xAB);
    WriteBytes(path, ElfWithSection(VersionSectionName, data, layout));
    EXPECT_EQ(ReadVersionBlock(path), block_);
  }
}

TEST_F(VersionSectionTest, FilesWithoutASoundBlockGiveNothing) {
  struct Case {
    const char *What;
    std::vector<std::uint8_t> Bytes;
  };
  const auto elf = [](const std::string &name, const std::vector<std::uint8_t> &data) {
    return ElfWithSection(name, data);
  };
  TVersionBlock longer = block_; // wLength claims more than the section holds
  longer.resize(block_.size() - 1);
  TVersionBlock wrongKey = block_;
  wrongKey[6] = 'X';
  std::vector<std::uint8_t> pastEnd = elf(VersionSectionName, block_);
  const ElfWriter w{ElfLayout{}};
  w.Patch(pastEnd, w.FieldOffset(pastEnd, 2, 3), 8, 1u << 30); // size far past the file
  std::vector<std::uint8_t> nameOutside = elf(VersionSectionName, block_);
  w.Patch(nameOutside, w.FieldOffset(nameOutside, 2, 0), 4, 0xFFFFFF); // name outside the table
  std::vector<std::uint8_t> noBits =
      ElfWriter(ElfLayout{}).Build({{VersionSectionName, block_, 8}});
  std::vector<std::uint8_t> cutHeaders = elf(VersionSectionName, block_);
  cutHeaders.resize(cutHeaders.size() - 10);

  const std::vector<Case> cases = {
      {"text file", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"empty file", {}},
      {"ELF without the section", elf(".data", block_)},
      {"similar name", elf(".vorlix_versions", block_)},
      {"section shorter than the block", elf(VersionSectionName, longer)},
      {"not a version block", elf(VersionSectionName, wrongKey)},
      {"section past the end of the file", pastEnd},
      {"section name outside the name table", nameOutside},
      {"section without bytes in the file", noBits},
      {"section headers cut off", cutHeaders},
      {"ELF header cut off", {0x7F, 'E', 'L', 'F', 2, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    const std::string path = dir_.file("f");
    WriteBytes(path, c.Bytes);
    EXPECT_TRUE(ReadVersionBlock(path).empty());
  }
  EXPECT_TRUE(ReadVersionBlock(dir_.file("missing")).empty());
  EXPECT_TRUE(ReadVersionBlock(dir_.path()).empty());
}

TEST_F(VersionSectionTest, AFifoDoesNotStallTheReader) {
  const std::string fifo = dir_.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadVersionBlock(fifo).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
