#pragma once
// Big-endian numbers in byte buffers, as MP4 boxes hold them. The caller has checked that
// the bytes are there.
#include <cstdint>

inline std::uint32_t ReadBe32(const std::uint8_t *at) {
  return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) |
         std::uint32_t(at[3]);
}

inline std::uint64_t ReadBe64(const std::uint8_t *at) {
  return (std::uint64_t(ReadBe32(at)) << 32) | ReadBe32(at + 4);
}

inline void WriteBe32(std::uint8_t *at, std::uint32_t value) {
  at[0] = std::uint8_t(value >> 24);
  at[1] = std::uint8_t(value >> 16);
  at[2] = std::uint8_t(value >> 8);
  at[3] = std::uint8_t(value);
}

inline void WriteBe64(std::uint8_t *at, std::uint64_t value) {
  WriteBe32(at, std::uint32_t(value >> 32));
  WriteBe32(at + 4, std::uint32_t(value));
}
