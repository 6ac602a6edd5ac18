#include "WavFile.h"

#include "TempDir.h"

namespace {
void Put16(std::string &out, std::uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void Put32(std::string &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out += char((v >> (8 * i)) & 0xFF);
}
} // namespace

std::string WavHeaderBytes(const WavHeader &h) {
  std::string out(h.Riff, 4);
  Put32(out, 36 + h.DataSize);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, h.Channels);
  Put32(out, h.SampleRate);
  Put32(out, h.ByteRate);
  Put16(out, std::uint16_t(h.Channels * h.BitsPerSample / 8));
  Put16(out, h.BitsPerSample);
  out += "data";
  Put32(out, h.DataSize);
  return out;
}

std::string WriteSilentWav(const std::string &path, double seconds, std::uint32_t sampleRate,
                           std::uint16_t channels, std::uint16_t bitsPerSample) {
  WavHeader h;
  h.SampleRate = sampleRate;
  h.Channels = channels;
  h.BitsPerSample = bitsPerSample;
  const std::uint32_t block = channels * bitsPerSample / 8;
  h.ByteRate = sampleRate * block;
  h.DataSize = std::uint32_t(seconds * sampleRate) * block;
  // 8-bit PCM is unsigned: its silence is 0x80, not 0.
  WriteTextFile(
      path, WavHeaderBytes(h) + std::string(h.DataSize, bitsPerSample == 8 ? char(0x80) : char(0)));
  return path;
}
