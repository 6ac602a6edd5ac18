#pragma once
// The layout both the block reader and the builder follow: nodes of wLength, wValueLength,
// wType and a zero-ended UTF-16 key, each part starting on a 32-bit boundary.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t VersionNodeHeaderSize = 6; // wLength, wValueLength, wType
inline constexpr std::uint16_t VersionTypeBinary = 0;
inline constexpr std::uint16_t VersionTypeText = 1;

inline std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t(3); }
