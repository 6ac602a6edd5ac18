#pragma once
#include <string>

class ConsoleRows;

// Monkey's Audio to WAV at the source's own bit depth, by FFmpeg's APE decoder with its
// checksums on, so a damaged file fails instead of giving wrong audio.
class ApeDecoder {
public:
  ApeDecoder(std::string input, std::string output, ConsoleRows &console);
  void Run();

private:
  std::string input_;
  std::string output_;
  ConsoleRows &console_;
};
