#pragma once
// Builds a version block (fixed part, string table, translation table) in the layout that
// ReadVersionBlock and the queries read. No Qt here: the build's generator links this file.
#include "platform/VersionResource.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the builder puts into a block.
struct TVersionInfo {
  std::array<std::uint16_t, 4> FileVersion{};    // binary numbers of the fixed part
  std::array<std::uint16_t, 4> ProductVersion{}; // binary numbers of the fixed part
  std::uint16_t Language = 0x0409;
  std::uint16_t CodePage = 0x04B0;
  // Key of the string table; empty: Language and CodePage as eight hex digits.
  std::string TableKey;
  bool WithTranslation = true;
  std::vector<std::pair<std::string, std::string>> Strings; // UTF-8 key, UTF-8 value
};

TVersionBlock BuildVersionBlock(const TVersionInfo &info);
