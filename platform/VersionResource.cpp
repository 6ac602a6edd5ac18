/*
 * Reads a version block out of an executable and looks up values in it by path. A lookup walks the
 * raw bytes afresh: FindPath parses the root, FindChild scans the children at each level, and
 * ParseNode turns the bytes at one offset into a TNode, whose offsets mean something only in that
 * same block. The string and translation queries build on QueryVersionValue, which copies the
 * value's bytes out.
 */
#include "platform/VersionResource.h"

#include "base/LittleEndian.h"
#include "base/Utf.h"
#include "platform/ElfSection.h"
#include "platform/VersionLayout.h"

namespace {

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
  if (limit > b.size() || at > limit || limit - at < VersionNodeHeaderSize)
    return false;
  const std::size_t length = ReadLe16(b.data() + at);
  if (length < VersionNodeHeaderSize || length > limit - at)
    return false;
  node.End = at + length;
  const std::size_t valueLength = ReadLe16(b.data() + at + 2);
  node.Type = ReadLe16(b.data() + at + 4);
  node.Key.clear();
  std::size_t p = at + VersionNodeHeaderSize;
  for (;;) {
    // p starts no later than End and moves on by 2 only after this test, so the unsigned
    // subtraction can't wrap.
    if (node.End - p < 2)
      return false; // no terminating zero inside the node
    const char16_t c = static_cast<char16_t>(ReadLe16(b.data() + p));
    p += 2;
    if (c == 0)
      break;
    node.Key.push_back(c);
  }
  // Rounding up can step past a node that ends right after its key; the cut to End then leaves an
  // empty value.
  node.Value = std::min(Align4(p), node.End);
  // Text values count in 16-bit words, binary ones in bytes.
  const std::size_t bytes = node.Type == VersionTypeText ? valueLength * 2 : valueLength;
  node.ValueBytes = std::min(bytes, node.End - node.Value);
  node.Children = std::min(Align4(node.Value + node.ValueBytes), node.End);
  return true;
}

bool SameKey(const std::u16string &key, std::string_view wanted) {
  if (key.size() != wanted.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    // Goes through unsigned char so that a byte above 0x7F doesn't become a negative number. Only
    // the letters a to z are folded.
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
  // The rounded offset of the next child can lie beyond the parent's end, so that is tested before
  // subtracting. A parsed child is at least 6 bytes long, so each turn moves forward.
  while (at < parent.End && parent.End - at >= VersionNodeHeaderSize) {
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
    // Skipping empty parts lets a path start with a backslash, and makes "\" alone stay at the
    // root, whose value is the fixed part.
    if (part.empty())
      continue;
    // A node of its own, because ParseNode overwrites child while FindChild still needs the
    // parent's End.
    TNode child;
    if (!FindChild(b, node, part, child))
      return false;
    node = child;
  }
  return true;
}

} // namespace

TVersionBlock ReadVersionBlock(const std::string &path) {
  std::optional<std::vector<std::uint8_t>> data = ReadElfSection(path, VersionSectionName);
  if (!data)
    return {};
  TVersionBlock block = std::move(*data);
  TNode root;
  if (!ParseRoot(block, root))
    return {};
  // Drops section bytes behind the root node; ParseNode has checked that End lies within the
  // block.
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
  // An odd last byte makes no character and is left out.
  for (std::size_t i = 0; i + 1 < value->size(); i += 2) {
    const char16_t c = static_cast<char16_t>(ReadLe16(value->data() + i));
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
  // Language 0x0409 and code page 0x04B0 are stored as 09 04 B0 04 and read as 0x04B00409.
  return ReadLe32(value->data());
}
