#pragma once
#include "base/FileError.h"

#include <stdexcept>
#include <string>

// A failure the user must read: main() prints it and exits non-zero, after destructors
// have removed anything half written.
class ToolError : public std::runtime_error {
public:
  explicit ToolError(const std::string &message) : std::runtime_error(message) {}
};

// FFmpeg's text for an AVERROR code.
std::string AvErrorText(int code);
