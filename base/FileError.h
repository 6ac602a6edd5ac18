#pragma once
#include <stdexcept>
#include <string>

// A file that could not be made, written or named; what() is a sentence for the user.
class FileError : public std::runtime_error {
public:
  // what() is message, followed by ": " and the system's text for code when there is one.
  explicit FileError(const std::string &message, int code = 0);
  // The errno behind the failure; 0 when the system gave none.
  int Code() const { return code_; }

private:
  int code_;
};

// strerror for errno values, thread-safe.
std::string ErrnoText(int code);
