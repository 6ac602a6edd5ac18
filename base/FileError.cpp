#include "base/FileError.h"

#include <cstring>

std::string ErrnoText(int code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}
