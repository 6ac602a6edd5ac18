#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Gapless playback data in the form iTunes reads: the encoder's priming samples, the
// padding after the last real sample, and the count of real samples.
struct Gapless {
  uint32_t Priming = 0;
  uint32_t Padding = 0;
  uint64_t Samples = 0;

  std::string ToITunSmpb() const;
  static std::optional<Gapless> FromITunSmpb(const std::string &text);
};

// Stores in an MP4 file's iTunes metadata the name of the program that wrote it (FFmpeg's
// muxer puts its own there) and, when given, the iTunSMPB item; nothing else changes.
// `shownName` is the name used in a message.
void WriteToolItems(const std::string &path, const std::optional<Gapless> &gapless,
                    const std::string &shownName);
