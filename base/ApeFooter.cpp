/*
 * Reads the stream's last 32 bytes and tests them as an APE footer; a shorter stream, or a failed
 * tellg with its -1, is no match.
 */
#include "base/ApeFooter.h"

#include <cstdint>
#include <cstring>

#include "base/LittleEndian.h"

namespace {
constexpr std::uint32_t IsHeaderFlag = 1u << 29;
} // namespace

bool EndsInApeFooter(std::istream &in) {
  // A failbit left by an earlier read would make the seek fail.
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  std::uint8_t footer[32];
  bool found = false;
  if (size >= std::streamoff(sizeof footer)) {
    in.seekg(size - std::streamoff(sizeof footer));
    if (in.read(reinterpret_cast<char *>(footer), sizeof footer) &&
        std::memcmp(footer, "APETAGEX", 8) == 0) {
      const std::uint32_t tagSize = ReadLe32(footer + 12);
      const std::uint32_t flags = ReadLe32(footer + 20);
      found = tagSize >= sizeof footer && std::streamoff(tagSize) <= size &&
              (flags & IsHeaderFlag) == 0;
    }
  }
  in.clear();
  return found;
}
