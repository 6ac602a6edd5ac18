#include "sources/Wavinfo.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/Text.h"

void TWavInfo::SetFileName(const QString &Name) {
  fileName_ = Name;
  const std::string narrow = UnicodeToAnsi(Name);
  // The narrow name must fit the system's path limit; a name that doesn't is never opened.
  // Only regular files are read: opening a named pipe would wait for a writer for ever.
  struct stat st;
  if (narrow.empty() || narrow.size() >= PATH_MAX || narrow.find('\0') != std::string::npos ||
      ::stat(narrow.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  std::ifstream in(narrow, std::ios::binary | std::ios::in);
  if (in.is_open())
    layout_ = ReadWavLayout(in, static_cast<std::uint64_t>(st.st_size));
}

std::int32_t TWavInfo::GetDuration() const {
  const std::int64_t bytes = GetAudioBytes();
  if (!IsValid() || bytes < 0 || layout_.ByteRate == 0)
    return -1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(bytes / layout_.ByteRate, INT32_MAX));
}
