#include "tools/encoder/WavCheck.h"

#include "base/LittleEndian.h"
#include "tools/common/ToolError.h"

#include <cstdint>
#include <cstring>
#include <fstream>

void CheckWavComplete(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return; // the decoder reports unreadable files in its own words
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = uint64_t(in.tellg());
  in.seekg(0);
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char *>(head), sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return;
  uint64_t at = 12;
  unsigned char chunk[8];
  while (at + 8 <= fileSize) {
    in.seekg(std::streamoff(at));
    if (!in.read(reinterpret_cast<char *>(chunk), sizeof chunk))
      return;
    const uint32_t size = ReadLe32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (size == 0 || size == 0xFFFFFFFFu)
        return; // written by a stream that could not come back for the size
      const uint64_t present = fileSize - (at + 8);
      if (present < size)
        throw ToolError("\"" + path + "\" is cut short: its header announces " +
                        std::to_string(size) + " bytes of audio, the file holds " +
                        std::to_string(present));
      return;
    }
    at += 8 + uint64_t(size) + (size & 1);
  }
}
