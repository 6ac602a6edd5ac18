#include "tools/encoder/WavCheck.h"

#include "base/LittleEndian.h"
#include "tools/common/RegularFile.h"
#include "tools/common/ToolError.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

constexpr uint16_t FormatPcm = 1, FormatFloat = 3, FormatExtensible = 0xFFFE;

bool ReadAt(std::ifstream &in, uint64_t at, unsigned char *to, size_t count) {
  in.clear();
  in.seekg(std::streamoff(at));
  return bool(in.read(reinterpret_cast<char *>(to), std::streamsize(count)));
}

// Whether the bytes at `at` start another chunk that fits the file, or are more audio.
bool ChunkAt(std::ifstream &in, uint64_t at, uint64_t fileSize) {
  unsigned char head[8];
  if (at + 8 > fileSize || !ReadAt(in, at, head, sizeof head))
    return false;
  for (int i = 0; i < 4; ++i)
    if (head[i] < 0x20 || head[i] > 0x7E)
      return false;
  return at + 8 + ReadLe32(head + 4) <= fileSize + 1; // a missing pad byte is forgiven
}

// The bytes of one frame where samples are plain PCM or float, else 0.
int PcmBlockAlign(const unsigned char *fmt, uint32_t size) {
  if (size < 16)
    return 0;
  uint16_t tag = ReadLe16(fmt);
  if (tag == FormatExtensible && size >= 26)
    tag = ReadLe16(fmt + 24); // the first two bytes of the sub-format's GUID
  return tag == FormatPcm || tag == FormatFloat ? ReadLe16(fmt + 12) : 0;
}

} // namespace

WavSpan CheckWavComplete(const std::string &path) {
  RequireRegularFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {}; // the decoder reports unreadable files in its own words
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = uint64_t(in.tellg());
  unsigned char head[12];
  if (!ReadAt(in, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return {};
  int blockAlign = 0;
  uint64_t at = 12;
  unsigned char chunk[8];
  while (at + 8 <= fileSize && ReadAt(in, at, chunk, sizeof chunk)) {
    const uint32_t size = ReadLe32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[26] = {};
      const uint32_t wanted = std::min<uint32_t>(size, sizeof fmt);
      if (ReadAt(in, at + 8, fmt, wanted))
        blockAlign = PcmBlockAlign(fmt, wanted);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      const uint64_t present = fileSize - (at + 8);
      const uint64_t declaredEnd = at + 8 + size + (size & 1);
      WavSpan span;
      span.ToFileEnd = size == 0 || size == 0xFFFFFFFFu ||
                       (size >= 0x80000000u && present > size) || fileSize > 0xFFFFFFFFull ||
                       (declaredEnd < fileSize && !ChunkAt(in, declaredEnd, fileSize));
      if (!span.ToFileEnd && present < size)
        throw ToolError("\"" + path + "\" is cut short: its header announces " +
                        std::to_string(size) + " bytes of audio, the file holds " +
                        std::to_string(present));
      // A partial frame at the end is dropped, as other readers do.
      if (blockAlign > 0)
        span.Frames = int64_t((span.ToFileEnd ? present : size) / uint64_t(blockAlign));
      return span;
    }
    at += 8 + uint64_t(size) + (size & 1);
  }
  return {};
}
