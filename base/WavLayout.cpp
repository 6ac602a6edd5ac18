#include "base/WavLayout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/LittleEndian.h"

namespace {

// A file of crafted tiny chunks must not keep the reader walking for long; FFmpeg walks any
// number of them, and a header of a million chunks still reads in a blink.
constexpr int MaxChunks = 1 << 20;
constexpr std::uint16_t FormatExtensible = 0xFFFE;
constexpr std::uint32_t Unsized32 = 0xFFFFFFFFu;
constexpr std::uint64_t Unsized64 = std::numeric_limits<std::uint64_t>::max();

// Wave64 names its chunks by GUIDs: the file's own, and for the others their four letters
// followed by the same twelve bytes.
constexpr std::uint8_t Wave64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                         0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint8_t Wave64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                         0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

bool ReadAt(std::istream &in, std::uint64_t at, std::uint8_t *to, std::size_t count) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  in.read(reinterpret_cast<char *>(to), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

// Tag, channels, rate, byte rate, block alignment: the same place in every format, the
// extensible one included, which adds the sub-format at 24.
void ReadFormat(std::istream &in, std::uint64_t at, std::uint64_t size, std::uint64_t fileSize,
                WavLayout &layout) {
  std::uint8_t format[26] = {};
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>({sizeof format, size, fileSize - at}));
  ReadAt(in, at, format, count);
  layout.HasFormat = true;
  layout.FormatTag = ReadLe16(format);
  if (layout.FormatTag == FormatExtensible) {
    layout.FormatTag = count >= 26 ? ReadLe16(format + 24) : 0;
    layout.ChannelMask = count >= 24 ? ReadLe32(format + 20) : 0;
  }
  layout.Channels = ReadLe16(format + 2);
  layout.SampleRate = ReadLe32(format + 4);
  layout.ByteRate = ReadLe32(format + 8);
  layout.BlockAlign = ReadLe16(format + 12);
  layout.BitsPerSample = ReadLe16(format + 14);
}

// The data chunk's audio, `declared` bytes by its header, `present` in the file after it.
void TakeData(std::uint64_t declared, bool unsized, bool undercounted, std::uint64_t present,
              WavLayout &layout) {
  layout.ToFileEnd = unsized || undercounted;
  const std::uint64_t bytes = layout.ToFileEnd ? present : declared;
  layout.AudioBytes = static_cast<std::int64_t>(
      std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
  layout.MissingBytes = bytes > present
                            ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  bytes - present, std::numeric_limits<std::int64_t>::max()))
                            : 0;
}

} // namespace

WavForm WavFormOf(const std::uint8_t *head, std::size_t count) {
  if (count >= 4 && std::memcmp(head, "RIFF", 4) == 0)
    return WavForm::Riff;
  if (count >= 4 && (std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0))
    return WavForm::Rf64;
  if (count >= sizeof Wave64Riff && std::memcmp(head, Wave64Riff, sizeof Wave64Riff) == 0)
    return WavForm::Wave64;
  return WavForm::None;
}

WavLayout ReadWavLayout(std::istream &in, std::uint64_t fileSize) {
  WavLayout layout;
  std::uint8_t head[16] = {};
  const auto headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, fileSize));
  if (!ReadAt(in, 0, head, headBytes))
    return layout;
  layout.Form = WavFormOf(head, headBytes);
  if (layout.Form == WavForm::None)
    return layout;

  const bool wave64 = layout.Form == WavForm::Wave64;
  const std::uint64_t headerBytes = wave64 ? 24 : 8;
  std::uint64_t ds64Data = 0; // RF64's real data size
  bool haveDs64 = false;
  std::uint64_t at = wave64 ? 40 : 12; // past the file's own header and form type
  for (int n = 0; n < MaxChunks && at + headerBytes <= fileSize; ++n) {
    std::uint8_t chunk[24];
    if (!ReadAt(in, at, chunk, static_cast<std::size_t>(headerBytes)))
      break;
    const std::uint64_t body = at + headerBytes;
    const std::uint64_t present = fileSize - body;
    const bool named = !wave64 || std::memcmp(chunk + 4, Wave64Tail, sizeof Wave64Tail) == 0;
    const auto is = [&](const char *id) { return named && std::memcmp(chunk, id, 4) == 0; };

    std::uint64_t size = 0; // of the body
    if (wave64) {
      const std::uint64_t whole = ReadLe64(chunk + 16); // the header included
      if (is("data") && (whole == 0 || whole == Unsized64)) {
        layout.DataOffset = body;
        TakeData(0, true, false, present, layout);
        break;
      }
      if (whole < headerBytes)
        break; // no size to step over: the rest can't be found
      size = whole - headerBytes;
    } else {
      size = ReadLe32(chunk + 4);
    }

    if (is("ds64") && layout.Form == WavForm::Rf64 && size >= 16) {
      std::uint8_t sizes[16];
      if (ReadAt(in, body, sizes, sizeof sizes)) {
        ds64Data = ReadLe64(sizes + 8);
        haveDs64 = true;
      }
    } else if (is("fmt ")) {
      ReadFormat(in, body, size, fileSize, layout);
    } else if (is("data")) {
      layout.DataOffset = body;
      if (haveDs64 && size == Unsized32) {
        size = ds64Data;
        TakeData(size, size == 0 || size == Unsized64, false, present, layout);
      } else if (wave64) {
        TakeData(size, false, false, present, layout);
      } else {
        // A writer that could not come back for the size leaves 0 or all ones; a 32-bit
        // size counts no more than 4 GiB. lame leaves 2 GiB for any more, or one less where
        // the conversion saturates: only those sizes with more than a pad byte after them
        // are taken for its cap, any other is the audio's end.
        const bool unsized = size == 0 || size == Unsized32;
        const bool riff = layout.Form == WavForm::Riff;
        const bool capped =
            riff && (size == 0x7FFFFFFFu || size == 0x80000000u) && present > size + (size & 1u);
        TakeData(size, unsized, capped || (riff && fileSize > Unsized32), present, layout);
      }
      // Past audio that runs to the end there are no chunk headers to find.
      if (layout.HasFormat || layout.ToFileEnd)
        break;
    }
    const std::uint64_t pad = wave64 ? (8 - size % 8) % 8 : size & 1u;
    if (size > present || pad > present - size)
      break; // the chunk runs past the end of the file
    at = body + size + pad;
  }
  return layout;
}
