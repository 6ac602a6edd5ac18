#include "sources/Wavinfo.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/Text.h"

void TWavInfo::SetFileName(const QString &Name) {
  fileName_ = Name;
  const std::string narrow = UnicodeToAnsi(Name);
  std::ifstream in;
  // The narrow name must fit the system's path limit; a name that doesn't is never opened.
  // Only regular files are read: opening a named pipe would wait for a writer for ever.
  struct stat st;
  if (!narrow.empty() && narrow.size() < PATH_MAX && narrow.find('\0') == std::string::npos &&
      ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    in.open(narrow, std::ios::binary | std::ios::in);
  if (in.is_open()) {
    // A short read fills only the bytes present; the rest keep what they held.
    in.read(reinterpret_cast<char *>(header_.data()), static_cast<std::streamsize>(header_.size()));
  }
  sampleRate_ = Field32(24);
  valid_ = std::memcmp(header_.data(), "RIFF", 4) == 0;
}

std::uint32_t TWavInfo::Field32(int Offset) const {
  return std::uint32_t(header_[Offset]) | std::uint32_t(header_[Offset + 1]) << 8 |
         std::uint32_t(header_[Offset + 2]) << 16 | std::uint32_t(header_[Offset + 3]) << 24;
}

std::int32_t TWavInfo::GetDuration() const {
  if (!valid_)
    return -1;
  const auto byteRate = static_cast<std::int32_t>(Field32(28));
  const auto dataSize = static_cast<std::int32_t>(Field32(40));
  if (byteRate == 0)
    return -1; // no defined duration
  // In 64 bits, so that INT_MIN / -1 cannot overflow.
  const std::int64_t seconds = std::int64_t(dataSize) / byteRate;
  return seconds > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(seconds);
}
