#pragma once
// One section of an ELF file (32 or 64 bits, either byte order), found by name. Every offset
// and count is checked against the file; tables past a sane size are not read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The section's bytes, at most 64 KiB of them; nothing when the file can't be read, is no
// ELF file or has no such section with contents.
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string &path,
                                                        std::string_view name);
