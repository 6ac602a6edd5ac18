/*
 * Every wider read or append is built from the narrower one, low half first, so the result depends
 * neither on the host's byte order nor on the pointer's alignment.
 */
#pragma once
// Little-endian numbers in byte buffers. The caller has checked that the bytes are there.
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::uint16_t ReadLe16(const std::uint8_t *at) {
  // The bytes 34 12 give 0x1234.
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t ReadLe32(const std::uint8_t *at) {
  // Each half is widened before the shift: a 16-bit value promotes to a signed int, which 0x8000
  // or more shifted by 16 would overflow.
  return static_cast<std::uint32_t>(ReadLe16(at)) |
         (static_cast<std::uint32_t>(ReadLe16(at + 2)) << 16);
}

inline std::uint64_t ReadLe64(const std::uint8_t *at) {
  return static_cast<std::uint64_t>(ReadLe32(at)) |
         (static_cast<std::uint64_t>(ReadLe32(at + 4)) << 32);
}

inline void AppendLe16(std::vector<std::uint8_t> &out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void AppendLe32(std::vector<std::uint8_t> &out, std::uint32_t value) {
  AppendLe16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  AppendLe16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void AppendLe64(std::vector<std::uint8_t> &out, std::uint64_t value) {
  AppendLe32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  AppendLe32(out, static_cast<std::uint32_t>(value >> 32));
}
