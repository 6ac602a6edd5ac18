#include "platform/VersionResource.h"

#include "base/Utf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- block layout -------------------------------------------------------------------

constexpr std::size_t HeaderSize = 6; // wLength, wValueLength, wType
constexpr std::uint16_t TypeBinary = 0;
constexpr std::uint16_t TypeText = 1;

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t(3); }

std::uint16_t Get16(const TVersionBlock &b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct TNode {
  std::size_t End = 0; // one past the node's last byte (its wLength)
  std::uint16_t Type = 0;
  std::u16string Key;
  std::size_t Value = 0;      // offset of the value
  std::size_t ValueBytes = 0; // clamped to the node
  std::size_t Children = 0;   // offset of the first child
};

// Parses the node at `at`, which must lie within [at, limit). Lengths that reach past the
// node are cut to it rather than trusted.
bool ParseNode(const TVersionBlock &b, std::size_t at, std::size_t limit, TNode &node) {
  if (limit > b.size() || at > limit || limit - at < HeaderSize)
    return false;
  const std::size_t length = Get16(b, at);
  if (length < HeaderSize || length > limit - at)
    return false;
  node.End = at + length;
  const std::size_t valueLength = Get16(b, at + 2);
  node.Type = Get16(b, at + 4);
  node.Key.clear();
  std::size_t p = at + HeaderSize;
  for (;;) {
    if (node.End - p < 2)
      return false; // no terminating zero inside the node
    const char16_t c = static_cast<char16_t>(Get16(b, p));
    p += 2;
    if (c == 0)
      break;
    node.Key.push_back(c);
  }
  node.Value = std::min(Align4(p), node.End);
  // Text values count in 16-bit words, binary ones in bytes.
  const std::size_t bytes = node.Type == TypeText ? valueLength * 2 : valueLength;
  node.ValueBytes = std::min(bytes, node.End - node.Value);
  node.Children = std::min(Align4(node.Value + node.ValueBytes), node.End);
  return true;
}

bool SameKey(const std::u16string &key, std::string_view wanted) {
  if (key.size() != wanted.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char16_t w = static_cast<unsigned char>(wanted[i]);
    if (a >= u'a' && a <= u'z')
      a = static_cast<char16_t>(a - 32);
    if (w >= u'a' && w <= u'z')
      w = static_cast<char16_t>(w - 32);
    if (a != w)
      return false;
  }
  return true;
}

bool FindChild(const TVersionBlock &b, const TNode &parent, std::string_view key, TNode &child) {
  std::size_t at = parent.Children;
  while (at < parent.End && parent.End - at >= HeaderSize) {
    if (!ParseNode(b, at, parent.End, child))
      return false;
    if (SameKey(child.Key, key))
      return true;
    at = Align4(child.End);
  }
  return false;
}

bool ParseRoot(const TVersionBlock &b, TNode &root) {
  return ParseNode(b, 0, b.size(), root) && SameKey(root.Key, "VS_VERSION_INFO");
}

bool FindPath(const TVersionBlock &b, std::string_view path, TNode &node) {
  if (!ParseRoot(b, node))
    return false;
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty())
      continue;
    TNode child;
    if (!FindChild(b, node, part, child))
      return false;
    node = child;
  }
  return true;
}

// ---- ELF section --------------------------------------------------------------------

class TFile {
public:
  explicit TFile(const std::string &path) {
    // Non-blocking, so that a FIFO given as the file can't stall the reader.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0)
      size = static_cast<std::uint64_t>(st.st_size);
  }
  ~TFile() {
    if (fd >= 0)
      ::close(fd);
  }
  TFile(const TFile &) = delete;
  TFile &operator=(const TFile &) = delete;

  bool Ok() const { return fd >= 0; }
  std::uint64_t Size() const { return size; }
  bool Read(std::uint64_t offset, std::uint64_t count, std::vector<std::uint8_t> &out) const {
    if (offset > size || count > size - offset)
      return false;
    out.resize(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n =
          ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

private:
  int fd = -1;
  std::uint64_t size = 0;
};

struct TElf {
  bool Is64 = false;
  bool Big = false;
  std::uint64_t Get(const std::vector<std::uint8_t> &b, std::size_t at, int bytes) const {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint8_t byte = b[at + (Big ? i : bytes - 1 - i)];
      v = (v << 8) | byte;
    }
    return v;
  }
};

struct TSection {
  std::uint32_t Name = 0;
  std::uint32_t Type = 0;
  std::uint32_t Link = 0;
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

constexpr std::uint32_t SectionNoBits = 8;
// Far more than any executable's section headers or name table; a file claiming more is
// not read into memory.
constexpr std::uint64_t MaxTable = 16u << 20;

TSection ParseSection(const TElf &elf, const std::vector<std::uint8_t> &h, std::size_t at) {
  TSection s;
  s.Name = static_cast<std::uint32_t>(elf.Get(h, at, 4));
  s.Type = static_cast<std::uint32_t>(elf.Get(h, at + 4, 4));
  if (elf.Is64) {
    s.Offset = elf.Get(h, at + 24, 8);
    s.Size = elf.Get(h, at + 32, 8);
    s.Link = static_cast<std::uint32_t>(elf.Get(h, at + 40, 4));
  } else {
    s.Offset = elf.Get(h, at + 16, 4);
    s.Size = elf.Get(h, at + 20, 4);
    s.Link = static_cast<std::uint32_t>(elf.Get(h, at + 24, 4));
  }
  return s;
}

std::optional<std::vector<std::uint8_t>> ReadSectionData(const TFile &file,
                                                         std::string_view wanted) {
  std::vector<std::uint8_t> head;
  if (!file.Read(0, 64, head) && !file.Read(0, 52, head))
    return std::nullopt;
  if (head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F')
    return std::nullopt;
  TElf elf;
  if (head[4] != 1 && head[4] != 2)
    return std::nullopt;
  if (head[5] != 1 && head[5] != 2)
    return std::nullopt;
  elf.Is64 = head[4] == 2;
  elf.Big = head[5] == 2;
  if (elf.Is64 && head.size() < 64)
    return std::nullopt;
  const std::uint64_t shoff = elf.Is64 ? elf.Get(head, 40, 8) : elf.Get(head, 32, 4);
  const std::size_t base = elf.Is64 ? 58 : 46;
  const std::uint64_t entrySize = elf.Get(head, base, 2);
  std::uint64_t count = elf.Get(head, base + 2, 2);
  std::uint64_t names = elf.Get(head, base + 4, 2);
  const std::uint64_t minEntry = elf.Is64 ? 64 : 40;
  if (shoff == 0 || entrySize < minEntry)
    return std::nullopt;

  std::vector<std::uint8_t> h;
  // Many sections: the real count and the name table's index sit in section 0.
  if (count == 0 || names == 0xFFFF) {
    if (!file.Read(shoff, entrySize, h))
      return std::nullopt;
    const TSection zero = ParseSection(elf, h, 0);
    if (count == 0)
      count = zero.Size;
    if (names == 0xFFFF)
      names = zero.Link;
  }
  if (count == 0 || names >= count || count > file.Size() / entrySize ||
      count * entrySize > MaxTable)
    return std::nullopt;
  if (!file.Read(shoff, count * entrySize, h))
    return std::nullopt;

  const TSection nameSection = ParseSection(elf, h, static_cast<std::size_t>(names * entrySize));
  std::vector<std::uint8_t> nameTable;
  if (nameSection.Type == SectionNoBits || nameSection.Size > MaxTable ||
      !file.Read(nameSection.Offset, nameSection.Size, nameTable))
    return std::nullopt;

  for (std::uint64_t i = 0; i < count; ++i) {
    const TSection s = ParseSection(elf, h, static_cast<std::size_t>(i * entrySize));
    if (s.Type == SectionNoBits || s.Name >= nameTable.size())
      continue;
    const std::size_t room = nameTable.size() - s.Name;
    if (room <= wanted.size() ||
        std::memcmp(nameTable.data() + s.Name, wanted.data(), wanted.size()) != 0 ||
        nameTable[s.Name + wanted.size()] != 0)
      continue;
    // A block is at most 64 KiB long (wLength is 16 bits); the rest of the section is
    // not the block's.
    std::vector<std::uint8_t> data;
    const std::uint64_t take = std::min<std::uint64_t>(s.Size, 0xFFFF);
    if (s.Offset > file.Size() || s.Size > file.Size() - s.Offset ||
        !file.Read(s.Offset, take, data))
      return std::nullopt;
    return data;
  }
  return std::nullopt;
}

// ---- builder ------------------------------------------------------------------------

void Put16(TVersionBlock &b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(TVersionBlock &b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(b, static_cast<std::uint16_t>(v >> 16));
}

void Pad4(TVersionBlock &b) {
  while (b.size() % 4)
    b.push_back(0);
}

// One node with its children, each child starting on a 32-bit boundary. wLength leaves
// out any padding after the last byte.
TVersionBlock MakeNode(std::string_view key, std::uint16_t type, std::uint16_t valueLength,
                       const TVersionBlock &value, const std::vector<TVersionBlock> &children) {
  TVersionBlock b;
  Put16(b, 0);
  Put16(b, valueLength);
  Put16(b, type);
  for (char16_t c : Utf8ToUtf16(key))
    Put16(b, static_cast<std::uint16_t>(c));
  Put16(b, 0);
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const TVersionBlock &child : children) {
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  b[0] = static_cast<std::uint8_t>(b.size() & 0xFF);
  b[1] = static_cast<std::uint8_t>(b.size() >> 8);
  return b;
}

std::string Hex4(std::uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4)
    s[static_cast<std::size_t>(i)] = digits[v & 0xF];
  return s;
}

} // namespace

TVersionBlock ReadVersionBlock(const std::string &path) {
  const TFile file(path);
  if (!file.Ok())
    return {};
  std::optional<std::vector<std::uint8_t>> data = ReadSectionData(file, VersionSectionName);
  if (!data)
    return {};
  TVersionBlock block = std::move(*data);
  TNode root;
  if (!ParseRoot(block, root))
    return {};
  block.resize(root.End);
  return block;
}

std::optional<std::vector<std::uint8_t>> QueryVersionValue(const TVersionBlock &block,
                                                           std::string_view subBlock) {
  TNode node;
  if (!FindPath(block, subBlock, node))
    return std::nullopt;
  return std::vector<std::uint8_t>(
      block.begin() + static_cast<std::ptrdiff_t>(node.Value),
      block.begin() + static_cast<std::ptrdiff_t>(node.Value + node.ValueBytes));
}

std::optional<std::string> QueryVersionString(const TVersionBlock &block,
                                              std::string_view subBlock) {
  const std::optional<std::vector<std::uint8_t>> value = QueryVersionValue(block, subBlock);
  if (!value)
    return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value->size(); i += 2) {
    const char16_t c = static_cast<char16_t>((*value)[i] | ((*value)[i + 1] << 8));
    if (c == 0)
      break;
    text.push_back(c);
  }
  return Utf16ToUtf8(text);
}

std::optional<std::uint32_t> FirstTranslation(const TVersionBlock &block) {
  const std::optional<std::vector<std::uint8_t>> value =
      QueryVersionValue(block, "\\VarFileInfo\\Translation");
  if (!value || value->size() < 4)
    return std::nullopt;
  const std::vector<std::uint8_t> &v = *value;
  return static_cast<std::uint32_t>(v[0] | (v[1] << 8) | (v[2] << 16)) |
         (static_cast<std::uint32_t>(v[3]) << 24);
}

TVersionBlock BuildVersionBlock(const TVersionInfo &info) {
  TVersionBlock fixed;
  const auto &f = info.FileVersion;
  const auto &p = info.ProductVersion;
  Put32(fixed, 0xFEEF04BD); // signature
  Put32(fixed, 0x00010000); // structure version
  Put32(fixed, (std::uint32_t(f[0]) << 16) | f[1]);
  Put32(fixed, (std::uint32_t(f[2]) << 16) | f[3]);
  Put32(fixed, (std::uint32_t(p[0]) << 16) | p[1]);
  Put32(fixed, (std::uint32_t(p[2]) << 16) | p[3]);
  Put32(fixed, 0x3F);       // file flags mask
  Put32(fixed, 0);          // file flags
  Put32(fixed, 0x00040004); // operating system: 32-bit Windows NT
  Put32(fixed, 1);          // file type: application
  Put32(fixed, 0);          // subtype
  Put32(fixed, 0);          // date, high
  Put32(fixed, 0);          // date, low

  std::vector<TVersionBlock> strings;
  for (const auto &[key, value] : info.Strings) {
    TVersionBlock text;
    const std::u16string wide = Utf8ToUtf16(value);
    for (char16_t c : wide)
      Put16(text, static_cast<std::uint16_t>(c));
    Put16(text, 0);
    strings.push_back(
        MakeNode(key, TypeText, static_cast<std::uint16_t>(wide.size() + 1), text, {}));
  }
  const std::string tableKey =
      info.TableKey.empty() ? Hex4(info.Language) + Hex4(info.CodePage) : info.TableKey;
  std::vector<TVersionBlock> children;
  children.push_back(
      MakeNode("StringFileInfo", TypeText, 0, {}, {MakeNode(tableKey, TypeText, 0, {}, strings)}));
  if (info.WithTranslation) {
    TVersionBlock translation;
    Put16(translation, info.Language);
    Put16(translation, info.CodePage);
    children.push_back(MakeNode("VarFileInfo", TypeText, 0, {},
                                {MakeNode("Translation", TypeBinary, 4, translation, {})}));
  }
  return MakeNode("VS_VERSION_INFO", TypeBinary, static_cast<std::uint16_t>(fixed.size()), fixed,
                  children);
}
