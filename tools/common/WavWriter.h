#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Integer PCM into a WAV file of any length. The header is a RIFF one while the sizes fit
// its 32 bits, with a JUNK chunk that keeps the room of a ds64 chunk: past 4 GiB, Finish
// turns it into RF64 in place, the real sizes in the ds64 chunk.
class WavWriter {
public:
  WavWriter(int fd, int sampleRate, int channels, int bitsPerSample);

  // Interleaved little-endian samples, already at the file's bit depth.
  void Write(const uint8_t *data, size_t size);
  void Write(const std::vector<uint8_t> &data) { Write(data.data(), data.size()); }
  // Puts the final sizes into the header.
  void Finish();
  uint64_t DataBytes() const { return dataBytes_; }

  // The header for `dataBytes` of audio, followed at once by the audio (and its pad byte).
  static std::vector<uint8_t> Header(int sampleRate, int channels, int bitsPerSample,
                                     uint64_t dataBytes);
  static constexpr uint64_t HeaderSize = 80;

private:
  void WriteAt(const uint8_t *data, size_t size, uint64_t offset);

  int fd_;
  int sampleRate_;
  int channels_;
  int bits_;
  uint64_t dataBytes_ = 0;
};
