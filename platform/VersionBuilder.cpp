/*
 * Turns a TVersionInfo into the bytes of one version block, working from the leaves up.
 * BuildVersionBlock makes the string and translation nodes first and then wraps them in their
 * parents, because MakeNode copies finished children in and knows its length only afterwards.
 * Nodes hold lengths but no offsets, so a finished one can be copied to any 32-bit boundary
 * unchanged.
 */
#include "platform/VersionBuilder.h"

#include "base/LittleEndian.h"
#include "base/Utf.h"
#include "platform/VersionLayout.h"

namespace {

void Pad4(TVersionBlock &b) {
  while (b.size() % 4)
    b.push_back(0);
}

// One node with its children, each child starting on a 32-bit boundary. wLength leaves
// out any padding after the last byte.
TVersionBlock MakeNode(std::string_view key, std::uint16_t type, std::uint16_t valueLength,
                       const TVersionBlock &value, const std::vector<TVersionBlock> &children) {
  TVersionBlock b;
  // Holds the place of wLength, which is filled in last, low byte first.
  AppendLe16(b, 0);
  AppendLe16(b, valueLength);
  AppendLe16(b, type);
  for (char16_t c : Utf8ToUtf16(key))
    AppendLe16(b, static_cast<std::uint16_t>(c));
  AppendLe16(b, 0);
  // Padding is counted from the node's own start, which suits the whole block because nodes start
  // on 32-bit boundaries. "Translation" takes 6 + 24 = 30 bytes, padded to 32; its 4 value bytes
  // make wLength 36.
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
  // Fills in from the last digit, so leading zeros stay: 0x0409 gives "0409".
  for (int i = 3; i >= 0; --i, v >>= 4)
    s[static_cast<std::size_t>(i)] = digits[v & 0xF];
  return s;
}

} // namespace

TVersionBlock BuildVersionBlock(const TVersionInfo &info) {
  TVersionBlock fixed;
  const auto &f = info.FileVersion;
  const auto &p = info.ProductVersion;
  AppendLe32(fixed, 0xFEEF04BD); // signature
  AppendLe32(fixed, 0x00010000); // structure version
  AppendLe32(fixed, (std::uint32_t(f[0]) << 16) | f[1]);
  AppendLe32(fixed, (std::uint32_t(f[2]) << 16) | f[3]);
  AppendLe32(fixed, (std::uint32_t(p[0]) << 16) | p[1]);
  AppendLe32(fixed, (std::uint32_t(p[2]) << 16) | p[3]);
  AppendLe32(fixed, 0x3F);       // file flags mask
  AppendLe32(fixed, 0);          // file flags
  AppendLe32(fixed, 0x00040004); // operating system: 32-bit Windows NT
  AppendLe32(fixed, 1);          // file type: application
  AppendLe32(fixed, 0);          // subtype
  AppendLe32(fixed, 0);          // date, high
  AppendLe32(fixed, 0);          // date, low

  std::vector<TVersionBlock> strings;
  for (const auto &[key, value] : info.Strings) {
    TVersionBlock text;
    const std::u16string wide = Utf8ToUtf16(value);
    for (char16_t c : wide)
      AppendLe16(text, static_cast<std::uint16_t>(c));
    AppendLe16(text, 0);
    // Text lengths count 16-bit words with the ending zero: "1.0" gives 4.
    strings.push_back(
        MakeNode(key, VersionTypeText, static_cast<std::uint16_t>(wide.size() + 1), text, {}));
  }
  const std::string tableKey =
      info.TableKey.empty() ? Hex4(info.Language) + Hex4(info.CodePage) : info.TableKey;
  std::vector<TVersionBlock> children;
  children.push_back(MakeNode("StringFileInfo", VersionTypeText, 0, {},
                              {MakeNode(tableKey, VersionTypeText, 0, {}, strings)}));
  if (info.WithTranslation) {
    TVersionBlock translation;
    AppendLe16(translation, info.Language);
    AppendLe16(translation, info.CodePage);
    children.push_back(MakeNode("VarFileInfo", VersionTypeText, 0, {},
                                {MakeNode("Translation", VersionTypeBinary, 4, translation, {})}));
  }
  return MakeNode("VS_VERSION_INFO", VersionTypeBinary, static_cast<std::uint16_t>(fixed.size()),
                  fixed, children);
}
