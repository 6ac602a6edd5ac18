#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Integer PCM into a WAV file with the canonical 44-byte header, which readers that take
// the sizes from fixed offsets rely on.
class WavWriter {
public:
  WavWriter(int fd, int sampleRate, int channels, int bitsPerSample);

  // Interleaved little-endian samples, already at the file's bit depth.
  void Write(const std::vector<uint8_t> &data);
  // Puts the final sizes into the header.
  void Finish();
  uint64_t DataBytes() const { return dataBytes_; }

private:
  void WriteHeader(uint64_t pad);
  void WriteAt(const uint8_t *data, size_t size, uint64_t offset);

  int fd_;
  int sampleRate_;
  int channels_;
  int bits_;
  uint64_t dataBytes_ = 0;
};
