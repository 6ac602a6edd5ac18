/*
 * Lays an ELF image out in one pass: space for the file header, the section contents, the name
 * table, then the section headers, whose position is known only at that point. The file header is
 * therefore filled in last, over the zero bytes kept for it. The same layout object governs
 * writing and patching, so a file has to be patched through a writer of the class and byte order
 * it was built with. Fields that are not set stay zero.
 */
#pragma once
// Builds small ELF files for the version reader's tests: a header, the given sections
// and a section-name table, in either class and byte order.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ElfSection {
  std::string Name;
  std::vector<std::uint8_t> Data;
  std::uint32_t Type = 1; // PROGBITS
};

struct ElfLayout {
  bool Is64 = true;
  bool Big = false;
};

class ElfWriter {
public:
  explicit ElfWriter(ElfLayout layout) : layout_(layout) {}

  std::vector<std::uint8_t> Build(const std::vector<ElfSection> &sections) {
    out_.clear();
    const std::size_t headerSize = layout_.Is64 ? 64 : 52;
    out_.resize(headerSize, 0);
    // The table opens with a zero byte, so name offset 0 is the empty name the null header uses.
    // With ".text" first, its name starts at 1 and the next one at 1 + 5 + 1 = 7.
    std::vector<std::uint8_t> names(1, 0);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> places; // offset, size
    std::vector<std::uint32_t> nameAt;
    for (const ElfSection &s : sections) {
      nameAt.push_back(static_cast<std::uint32_t>(names.size()));
      names.insert(names.end(), s.Name.begin(), s.Name.end());
      names.push_back(0);
      // Padding goes in before the offset is recorded. After a 64-byte header and one byte of
      // data, the next section starts at 72, not 65.
      Align(8);
      places.push_back({out_.size(), s.Data.size()});
      out_.insert(out_.end(), s.Data.begin(), s.Data.end());
    }
    const std::uint32_t shstrName = static_cast<std::uint32_t>(names.size());
    const std::string shstr = ".shstrtab";
    names.insert(names.end(), shstr.begin(), shstr.end());
    names.push_back(0);
    const std::uint64_t namesAt = out_.size();
    out_.insert(out_.end(), names.begin(), names.end());
    Align(8);
    const std::uint64_t shoff = out_.size();

    const std::size_t count = sections.size() + 2; // null, sections, .shstrtab
    SectionHeader(0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i)
      SectionHeader(nameAt[i], sections[i].Type, places[i].first, places[i].second);
    SectionHeader(shstrName, 3, namesAt, names.size());

    // Taken only now because each earlier append may move the buffer; nothing below grows it.
    std::uint8_t *h = out_.data();
    h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F';
    h[4] = layout_.Is64 ? 2 : 1;
    h[5] = layout_.Big ? 2 : 1;
    h[6] = 1;
    Put(16, 2, 2); // executable
    Put(18, 2, layout_.Is64 ? 62 : 3);
    Put(20, 4, 1);
    if (layout_.Is64) {
      Put(40, 8, shoff);
      Put(52, 2, 64);
      Put(58, 2, 64);
      Put(60, 2, count);
      Put(62, 2, count - 1);
    } else {
      Put(32, 4, shoff);
      Put(40, 2, 52);
      Put(46, 2, 40);
      Put(48, 2, count);
      Put(50, 2, count - 1);
    }
    return out_;
  }

  // Offset of field `field` (0 name, 1 type, 2 offset, 3 size) of section header i, for
  // tests that break one on purpose.
  std::size_t FieldOffset(const std::vector<std::uint8_t> &file, std::size_t i, int field) const {
    // The table's position is read back from the file itself, so this must run before that header
    // field is damaged. Index 0 is the null header, so the first section given to Build is 1.
    const std::uint64_t shoff = Get(file, layout_.Is64 ? 40 : 32, layout_.Is64 ? 8 : 4);
    const std::size_t at = static_cast<std::size_t>(shoff) + i * (layout_.Is64 ? 64 : 40);
    static const int off64[] = {0, 4, 24, 32};
    static const int off32[] = {0, 4, 16, 20};
    return at + static_cast<std::size_t>(layout_.Is64 ? off64[field] : off32[field]);
  }
  void Patch(std::vector<std::uint8_t> &file, std::size_t at, int bytes, std::uint64_t v) const {
    for (int i = 0; i < bytes; ++i) {
      // Big-endian puts the highest byte first: for four bytes the shifts run 24, 16, 8, 0, and
      // for little-endian 0, 8, 16, 24.
      const int shift = 8 * (layout_.Big ? bytes - 1 - i : i);
      file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
    }
  }
  int AddressBytes() const { return layout_.Is64 ? 8 : 4; }

private:
  void Align(std::size_t n) {
    while (out_.size() % n)
      out_.push_back(0);
  }
  void Put(std::size_t at, int bytes, std::uint64_t v) { Patch(out_, at, bytes, v); }
  std::uint64_t Get(const std::vector<std::uint8_t> &f, std::size_t at, int bytes) const {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (layout_.Big ? bytes - 1 - i : i);
      v |= std::uint64_t(f[at + static_cast<std::size_t>(i)]) << shift;
    }
    return v;
  }
  void SectionHeader(std::uint32_t name, std::uint32_t type, std::uint64_t offset,
                     std::uint64_t size) {
    const std::size_t at = out_.size();
    out_.resize(at + (layout_.Is64 ? 64 : 40), 0);
    Put(at, 4, name);
    Put(at + 4, 4, type);
    if (layout_.Is64) {
      Put(at + 24, 8, offset);
      Put(at + 32, 8, size);
    } else {
      Put(at + 16, 4, offset);
      Put(at + 20, 4, size);
    }
  }

  ElfLayout layout_;
  std::vector<std::uint8_t> out_;
};

inline std::vector<std::uint8_t> ElfWithSection(const std::string &name,
                                                const std::vector<std::uint8_t> &data,
                                                ElfLayout layout = {}) {
  // The one-byte .text comes first, so the named section has header index 2 and a reader must look
  // past another section to find it.
  return ElfWriter(layout).Build({{".text", {0xC3}}, {name, data}});
}
