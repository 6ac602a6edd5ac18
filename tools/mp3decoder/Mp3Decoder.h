#pragma once
#include "base/Mp3Layout.h"
#include "tools/common/AudioDecoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ConsoleRows;
class WavWriter;

// MPEG audio (layers I to III) to a 16-bit WAV file by FFmpeg's decoders, sample for sample
// what the MP3 source has always been given: the decoder's delay left out (529 samples for
// layer III, 241 for the others), and by a LAME tag the encoder's delay at the start and its
// padding (less that delay) at the end, of whatever the file holds. A file cut short is
// decoded as far as it goes; the source, which knows whether the user allows that, judges it.
class Mp3Decoder {
public:
  Mp3Decoder(std::string input, std::string output, ConsoleRows &console);
  void Run();

private:
  void ReadLayout();
  void CheckStream();
  [[noreturn]] void NotMp3() const;
  void ShowFormat();
  void DecodeInto(WavWriter &wav);
  void ShowProgress(bool force);
  void WarnIfShort();

  std::string input_;
  std::string output_;
  ConsoleRows &console_;
  std::optional<AudioDecoder> decoder_; // opened by Run, after the banner
  Mp3Layout layout_;
  int64_t totalFrames_ = 0;      // the header's count, else the frames found one after another
  int64_t skip_ = 0;             // samples still to leave out at the start
  int64_t hold_ = 0;             // samples left out at the end: never written, held back
  int64_t decoded_ = 0;          // samples the decoder gave
  int64_t done_ = 0;             // samples written
  std::vector<uint8_t> pending_; // converted, not yet written
  int shownPermille_ = -1;
};
