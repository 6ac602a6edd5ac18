#pragma once
// What the headers of a WAV file say about its audio, in each form a WAV file takes: RIFF
// WAVE; RF64 and BW64, whose ds64 chunk holds the sizes past 4 GiB; and Sony Wave64, chunks
// named by GUIDs with 64-bit sizes. The chunks are walked, so chunks ahead of the format
// (LIST, JUNK, bext) and the extensible format are read as the file has them. It never
// fails: what can't be read is simply not found.
#include <cstdint>
#include <istream>

enum class WavForm { None, Riff, Rf64, Wave64 };

struct WavLayout {
  WavForm Form = WavForm::None; // None: not a WAV file of any form
  bool HasFormat = false;
  // The format chunk's fields, zero where it is too short to hold them. The tag is the
  // sub-format's for the extensible format.
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint32_t ByteRate = 0;
  std::uint16_t BlockAlign = 0;
  std::uint16_t BitsPerSample = 0;
  // The extensible format's speaker positions (bit 0 FL, 1 FR, 2 FC, 3 LFE, ...); 0 for the
  // plain format, or where the file names none.
  std::uint32_t ChannelMask = 0;
  // Where the data chunk's audio begins; 0 when there is none.
  std::uint64_t DataOffset = 0;
  // The audio bytes of the data chunk; -1 when there is none. The size its header gives,
  // unless that size cannot count the audio (ToFileEnd).
  std::int64_t AudioBytes = -1;
  // What the file lacks of those bytes; 0 when it holds them all.
  std::int64_t MissingBytes = 0;
  // The header's size does not count the audio, which then runs to the end of the file: a
  // writer that could not come back for the size (0 or all ones), lame's 2 GiB cap (its
  // decoding past 2 GiB, RF64 being beyond it), a plain RIFF file past 4 GiB whose 32-bit
  // size has wrapped round.
  bool ToFileEnd = false;
};

constexpr std::uint16_t WavFormatPcm = 1;
constexpr std::uint16_t WavFormatFloat = 3;

// The form that a file's first `count` (up to 16) bytes name; None for any other kind.
WavForm WavFormOf(const std::uint8_t *head, std::size_t count);

// Reads the layout from `in`, a file of `fileSize` bytes.
WavLayout ReadWavLayout(std::istream &in, std::uint64_t fileSize);
