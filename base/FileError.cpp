#include "base/FileError.h"

#include <cstring>

FileError::FileError(const std::string &message, int code)
    : std::runtime_error(code ? message + ": " + ErrnoText(code) : message), code_(code) {}

std::string ErrnoText(int code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}
