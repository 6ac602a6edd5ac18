#pragma once
#include "tools/common/AudioDecoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ConsoleRows;
class WavWriter;

// Monkey's Audio to WAV at the source's own bit depth, by FFmpeg's APE decoder with its
// checksums on, so a damaged file fails instead of giving wrong audio.
class ApeDecoder {
public:
  ApeDecoder(std::string input, std::string output, ConsoleRows &console);
  void Run();

private:
  void ReadLayout();
  void ShowFormat();
  void DecodeInto(WavWriter &wav);
  void ShowProgress(bool force);
  void CheckComplete() const;

  std::string input_;
  std::string output_;
  ConsoleRows &console_;
  std::optional<AudioDecoder> decoder_; // opened by Run, after the banner
  int bits_ = 0;
  int64_t total_ = 0; // samples the file announces, 0 when it does not say
  int64_t done_ = 0;
  int shownTenths_ = -1;
};
