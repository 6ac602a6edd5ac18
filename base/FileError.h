#pragma once
#include <stdexcept>
#include <string>

// A file that could not be made, written or named; what() is a sentence for the user.
class FileError : public std::runtime_error {
public:
  explicit FileError(const std::string &message) : std::runtime_error(message) {}
};

// strerror for errno values, thread-safe.
std::string ErrnoText(int code);
