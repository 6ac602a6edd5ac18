#include "base/Mp3Layout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/ApeFooter.h"
#include "base/LittleEndian.h"

namespace {

struct Frame {
  int Bytes = 0; // 0: no frame header, or one whose length can't be known (free format)
  int Samples = 0;
  int Rate = 0;
  bool Mpeg1 = false;
  bool Mono = false;
};

// kbit/s by bit-rate index: MPEG-1 layers I, II, III; MPEG-2 and 2.5 layer I, layers II
// and III.
constexpr std::array<std::array<int, 16>, 5> Bitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
}};

Frame ParseHeader(const std::uint8_t *h) {
  Frame frame;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
    return frame;
  const int version = h[1] >> 3 & 3;     // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const int layer = 4 - (h[1] >> 1 & 3); // 1, 2, 3; 4 reserved
  const int rateIndex = h[2] >> 2 & 3;
  const int bitrateIndex = h[2] >> 4;
  if (version == 1 || layer == 4 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
    return frame;
  constexpr int rates[3] = {44100, 48000, 32000};
  frame.Mpeg1 = version == 3;
  frame.Rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  frame.Mono = (h[3] >> 6) == 3;
  const int table = frame.Mpeg1 ? layer - 1 : layer == 1 ? 3 : 4;
  const int bitrate = Bitrates[std::size_t(table)][std::size_t(bitrateIndex)] * 1000;
  const int padding = h[2] >> 1 & 1;
  if (layer == 1) {
    frame.Samples = 384;
    frame.Bytes = (12 * bitrate / frame.Rate + padding) * 4;
  } else {
    frame.Samples = layer == 3 && !frame.Mpeg1 ? 576 : 1152;
    frame.Bytes = frame.Samples / 8 * bitrate / frame.Rate + padding;
  }
  return frame;
}

bool ReadAt(std::istream &in, std::uint64_t at, std::uint8_t *to, std::size_t count) {
  in.clear();
  in.seekg(std::streamoff(at));
  in.read(reinterpret_cast<char *>(to), std::streamsize(count));
  return std::size_t(in.gcount()) == count;
}

std::uint32_t Be32(const std::uint8_t *at) {
  return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 |
         at[3];
}

// Where the audio begins: past an ID3v2 tag at the start.
std::uint64_t AudioStart(std::istream &in, std::uint64_t fileSize) {
  std::uint8_t head[10];
  if (fileSize < sizeof head || !ReadAt(in, 0, head, sizeof head) ||
      std::memcmp(head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80))
    return 0;
  const std::uint64_t size = std::uint64_t(head[6]) << 21 | std::uint64_t(head[7]) << 14 |
                             std::uint64_t(head[8]) << 7 | head[9];
  return 10 + size + ((head[5] & 0x10) ? 10 : 0);
}

// Where the audio ends: before an APE tag and an ID3v1 tag at the end.
std::uint64_t AudioEnd(std::istream &in, std::uint64_t fileSize) {
  std::uint64_t end = fileSize;
  std::uint8_t marker[3];
  if (!EndsInApeFooter(in) && end >= 128 && ReadAt(in, end - 128, marker, 3) &&
      std::memcmp(marker, "TAG", 3) == 0)
    end -= 128;
  std::uint8_t footer[32];
  if (end >= 32 && ReadAt(in, end - 32, footer, sizeof footer) &&
      std::memcmp(footer, "APETAGEX", 8) == 0) {
    const std::uint64_t size = ReadLe32(footer + 12) + ((ReadLe32(footer + 20) >> 31) ? 32 : 0);
    if (size >= 32 && size <= end)
      end -= size;
  }
  return end;
}

// What a Xing, Info or VBRI header in the frame at `at` says: the frames it counts, and
// behind a Xing or Info header the LAME tag's delay and padding.
void ReadInfoHeader(std::istream &in, std::uint64_t at, const Frame &frame, Mp3Layout &layout) {
  std::uint8_t body[192] = {};
  const std::size_t size = std::min<std::size_t>(sizeof body, std::size_t(frame.Bytes));
  if (size < 64 || !ReadAt(in, at, body, size))
    return;
  const int side = frame.Mpeg1 ? (frame.Mono ? 17 : 32) : (frame.Mono ? 9 : 17);
  const std::uint8_t *xing = body + 4 + side;
  if ((std::memcmp(xing, "Xing", 4) == 0 || std::memcmp(xing, "Info", 4) == 0)) {
    const std::uint32_t flags = Be32(xing + 4);
    if (flags & 1)
      layout.CountedFrames = Be32(xing + 8);
    // The fields the flags announce (frames, bytes, a table of 100, a quality), then the
    // LAME tag: 21 bytes of version and settings before the 12-bit delay and padding.
    const std::size_t tag = std::size_t(xing - body) + 8 + (flags & 1 ? 4 : 0) +
                            (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0) + 21;
    if (tag + 3 <= size) {
      const int delay = body[tag] << 4 | body[tag + 1] >> 4;
      const int padding = (body[tag + 1] & 0x0F) << 8 | body[tag + 2];
      layout.EncoderDelay = delay <= 3000 ? delay : -1;
      layout.EncoderPadding = padding <= 3000 ? padding : -1;
    }
    return;
  }
  if (std::memcmp(body + 36, "VBRI", 4) == 0)
    layout.CountedFrames = Be32(body + 36 + 14);
}

// A frame starts at `at` and another (or the end) follows it.
bool FrameStartsAt(std::istream &in, std::uint64_t at, std::uint64_t end, Frame &frame) {
  std::uint8_t h[4];
  if (at + 4 > end || !ReadAt(in, at, h, 4))
    return false;
  frame = ParseHeader(h);
  if (frame.Bytes == 0)
    return false;
  const std::uint64_t next = at + std::uint64_t(frame.Bytes);
  std::uint8_t n[4];
  return next >= end || (next + 4 <= end && ReadAt(in, next, n, 4) && ParseHeader(n).Bytes != 0);
}

// How far a file's first frame is looked for past where the audio should begin.
constexpr std::uint64_t SyncSearch = 64 * 1024;

} // namespace

Mp3Layout ReadMp3Layout(std::istream &in, std::uint64_t fileSize) {
  Mp3Layout layout;
  const std::uint64_t end = AudioEnd(in, fileSize);
  std::uint64_t at = AudioStart(in, fileSize);
  Frame frame;
  const std::uint64_t searchEnd = at + SyncSearch;
  while (at < end && at < searchEnd && !FrameStartsAt(in, at, end, frame))
    ++at;
  if (at >= end || at >= searchEnd)
    return layout;
  layout.SamplesPerFrame = frame.Samples;
  layout.SampleRate = frame.Rate;
  ReadInfoHeader(in, at, frame, layout);
  if (layout.CountedFrames >= 0)
    at += std::uint64_t(frame.Bytes);
  for (;;) {
    if (at == end) {
      layout.ChainReachesEnd = true;
      break;
    }
    std::uint8_t h[4];
    if (at + 4 > end) {
      // Too few bytes left for a header: the start of one cut off, or bytes of no frame.
      layout.ChainReachesEnd = layout.CutInsideFrame = ReadAt(in, at, h, 1) && h[0] == 0xFF;
      break;
    }
    if (!ReadAt(in, at, h, 4))
      break;
    const Frame next = ParseHeader(h);
    if (next.Bytes == 0 || next.Samples != frame.Samples || next.Rate != frame.Rate)
      break; // no frame, or one of another stream: not this file's audio
    ++layout.ChainedFrames;
    at += std::uint64_t(next.Bytes);
    if (at > end) {
      layout.ChainReachesEnd = layout.CutInsideFrame = true;
      break;
    }
  }
  in.clear();
  return layout;
}
