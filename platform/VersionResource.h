#pragma once
// The version resource: a VS_VERSIONINFO block (nodes of wLength, wValueLength, wType, a
// UTF-16 key, 32-bit alignment, then the value and the children) kept in the ELF section
// VersionSectionName of an executable.
// The reader checks every length against the block and never reads past it.
// No Qt here: the build's version generator includes this header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *VersionSectionName = ".vorlix_version";

using TVersionBlock = std::vector<std::uint8_t>;

// The block held by the file's version section, cut to its own wLength; empty when the file
// can't be read, is no ELF file, has no such section or the block's root node is not sound.
TVersionBlock ReadVersionBlock(const std::string &path);

// Looks up a sub-block such as "\VarFileInfo\Translation" or
// "\StringFileInfo\041304E4\FileVersion" (keys compared without regard to letter case) and
// gives its value bytes; "\" alone gives the fixed part. Nothing when a node is missing.
std::optional<std::vector<std::uint8_t>> QueryVersionValue(const TVersionBlock &block,
                                                           std::string_view subBlock);
// A text value's characters up to its terminating zero, as UTF-8; nothing when missing.
std::optional<std::string> QueryVersionString(const TVersionBlock &block,
                                              std::string_view subBlock);
// The first entry of "\VarFileInfo\Translation": language in the low 16 bits, code page in
// the high 16 bits; nothing when there is no translation table.
std::optional<std::uint32_t> FirstTranslation(const TVersionBlock &block);
