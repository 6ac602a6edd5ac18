#pragma once
// APEv2 tags built byte by byte, to append to a Monkey's Audio file a test made.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Little-endian 32-bit number, as APE tags store them.
inline std::string Le32(std::uint32_t n) {
  return {char(n & 0xff), char(n >> 8 & 0xff), char(n >> 16 & 0xff), char(n >> 24 & 0xff)};
}

// An APEv2 tag (items and footer) of the given keys and values.
inline std::string ApeTag(const std::vector<std::pair<std::string, std::string>> &items) {
  std::string body;
  for (const auto &[key, value] : items)
    body += Le32(static_cast<std::uint32_t>(value.size())) + Le32(0) + key + '\0' + value;
  return body + "APETAGEX" + Le32(2000) + Le32(static_cast<std::uint32_t>(body.size() + 32)) +
         Le32(static_cast<std::uint32_t>(items.size())) + Le32(0) + std::string(8, '\0');
}
