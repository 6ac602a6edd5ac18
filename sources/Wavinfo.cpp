#include "sources/Wavinfo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "base/LittleEndian.h"
#include "platform/Text.h"

namespace {
// A file of crafted tiny chunks must not keep the reader walking for long.
constexpr int MaxChunks = 4096;

bool ReadAt(std::ifstream &In, std::uint64_t At, std::uint8_t *To, std::size_t Count) {
  In.clear();
  In.seekg(static_cast<std::streamoff>(At));
  In.read(reinterpret_cast<char *>(To), static_cast<std::streamsize>(Count));
  return std::size_t(In.gcount()) == Count;
}

// The audio bytes of a data chunk that declares Declared and has Present bytes after its
// header. A writer that could not come back for the size leaves 0 or all ones; lame caps it
// at 2 GiB; a 32-bit field counts no more than 4 GiB. Then the audio runs to the end of the
// file. A file that holds less than declared keeps its promise here: the encoder refuses it.
std::int64_t AudioBytes(std::uint32_t Declared, std::uint64_t Present, std::uint64_t FileSize) {
  const bool unsized = Declared == 0 || Declared == 0xFFFFFFFFu;
  const bool capped = Declared >= 0x80000000u && Present > Declared;
  if (unsized || capped || FileSize > 0xFFFFFFFFull)
    return static_cast<std::int64_t>(Present);
  return Declared;
}
} // namespace

void TWavInfo::SetFileName(const QString &Name) {
  fileName_ = Name;
  const std::string narrow = UnicodeToAnsi(Name);
  // The narrow name must fit the system's path limit; a name that doesn't is never opened.
  // Only regular files are read: opening a named pipe would wait for a writer for ever.
  struct stat st;
  if (!narrow.empty() && narrow.size() < PATH_MAX && narrow.find('\0') == std::string::npos &&
      ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ReadChunks(narrow, static_cast<std::uint64_t>(st.st_size));
}

void TWavInfo::ReadChunks(const std::string &NarrowName, std::uint64_t FileSize) {
  std::ifstream in(NarrowName, std::ios::binary | std::ios::in);
  std::uint8_t riff[4];
  if (!in.is_open() || !ReadAt(in, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0)
    return;
  valid_ = true;
  bool haveFormat = false;
  std::uint64_t at = 12; // past "RIFF", its size and the form type
  for (int n = 0; n < MaxChunks && at + 8 <= FileSize; ++n) {
    std::uint8_t head[8];
    if (!ReadAt(in, at, head, sizeof head))
      return;
    const std::uint32_t size = ReadLe32(head + 4);
    const std::uint64_t body = at + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      // Tag, channels, rate, byte rate: the same place in every format, extensible included.
      std::uint8_t format[12] = {};
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>({sizeof format, size, FileSize - body}));
      ReadAt(in, body, format, count);
      channels_ = ReadLe16(format + 2);
      sampleRate_ = ReadLe32(format + 4);
      byteRate_ = ReadLe32(format + 8);
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      dataBytes_ = AudioBytes(size, FileSize - body, FileSize);
      missingBytes_ = std::max<std::int64_t>(dataBytes_ - std::int64_t(FileSize - body), 0);
      // Past unsized audio there are no chunk headers to find.
      if (haveFormat || size == 0 || size == 0xFFFFFFFFu)
        break;
    }
    at = body + size + (size & 1u); // chunks are padded to an even length
  }
  if (!haveFormat)
    dataBytes_ = -1;
}

std::int32_t TWavInfo::GetDuration() const {
  if (!valid_ || dataBytes_ < 0 || byteRate_ == 0)
    return -1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(dataBytes_ / byteRate_, INT32_MAX));
}
