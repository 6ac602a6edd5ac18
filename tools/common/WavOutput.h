#pragma once
#include "base/AtomicFile.h"
#include "tools/common/WavWriter.h"

#include <string>

// A decoder's WAV file, shown under its name only once whole. The caller hands over an
// empty placeholder to fill, which is replaced; a file with content is someone's and stays.
class WavOutput {
public:
  WavOutput(std::string path, int sampleRate, int channels, int bitsPerSample);

  WavWriter &Wav() { return wav_; }
  // Puts the final sizes into the header and the file in place.
  void Commit();

private:
  static bool PlaceholderExists(const std::string &path);

  bool replace_;
  AtomicFile file_;
  WavWriter wav_;
};
