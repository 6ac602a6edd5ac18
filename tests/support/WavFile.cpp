/*
 * Builds audio files as byte strings, from two little-endian writers up to whole RIFF, RF64 and
 * Wave64 files. A crafted file is put together from the inside out: a format body, chunks around
 * it and the audio, then the file header with the total size in front. Where a caller gives a
 * size, it is written even if it disagrees with the bytes that follow.
 */
#include "WavFile.h"

#include "TempDir.h"

#include <algorithm>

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
  // The RIFF size leaves out its own name and size field: 44 header bytes less 8 are 36.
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
  // The cast drops a part of a frame before the bytes are counted: 0.5 s at 44100 Hz in 16-bit
  // stereo is 22050 * 4 = 88200 bytes.
  h.DataSize = std::uint32_t(seconds * sampleRate) * block;
  // 8-bit PCM is unsigned: its silence is 0x80, not 0.
  WriteTextFile(
      path, WavHeaderBytes(h) + std::string(h.DataSize, bitsPerSample == 8 ? char(0x80) : char(0)));
  return path;
}

std::string Le32Bytes(std::uint32_t value) {
  std::string out;
  Put32(out, value);
  return out;
}

std::string Le64Bytes(std::uint64_t value) {
  return Le32Bytes(std::uint32_t(value)) + Le32Bytes(std::uint32_t(value >> 32));
}

std::string PcmFormat(std::uint32_t sampleRate, std::uint16_t channels,
                      std::uint16_t bitsPerSample) {
  const std::uint16_t block = std::uint16_t(channels * bitsPerSample / 8);
  std::string out;
  Put16(out, 1);
  Put16(out, channels);
  Put32(out, sampleRate);
  Put32(out, sampleRate * block);
  Put16(out, block);
  Put16(out, bitsPerSample);
  return out;
}

std::string RiffChunk(const char *id, const std::string &body, std::int64_t size) {
  // The pad byte is not part of the size: a body of 5 bytes declares 5 and takes up 6.
  return std::string(id, 4) + Le32Bytes(std::uint32_t(size < 0 ? body.size() : size)) + body +
         (body.size() % 2 ? std::string(1, '\0') : std::string());
}

std::string RiffWave(const std::string &chunks) {
  return "RIFF" + Le32Bytes(std::uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

std::string Rf64Wave(const std::string &format, const std::string &audio, std::int64_t dataBytes,
                     const char *form) {
  const std::uint64_t data = dataBytes < 0 ? audio.size() : std::uint64_t(dataBytes);
  const std::string fmt = RiffChunk("fmt ", format);
  // Counts WAVE, the ds64 chunk (8 bytes of header, 28 of body), the format chunk, the data
  // chunk's header and the audio with its pad byte.
  const std::uint64_t riff = 4 + (8 + 28) + fmt.size() + 8 + data + (data & 1);
  // Bytes 12 and 13 of the format body are the bytes per frame, so format needs at least 14 bytes;
  // a frame size of 0 counts as 1 to avoid a division by zero.
  const std::uint64_t frames = data / std::max(1, (format[12] & 0xFF) | ((format[13] & 0xFF) << 8));
  const std::string ds64 =
      RiffChunk("ds64", Le64Bytes(riff) + Le64Bytes(data) + Le64Bytes(frames) + Le32Bytes(0));
  return std::string(form, 4) + Le32Bytes(0xFFFFFFFFu) + "WAVE" + ds64 + fmt + "data" +
         Le32Bytes(0xFFFFFFFFu) + audio + (audio.size() % 2 ? std::string(1, '\0') : std::string());
}

namespace {
// What follows the four letters in every Wave64 GUID but the RIFF one.
const std::string Wave64Tail("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
} // namespace

std::string Wave64Chunk(const char *id, const std::string &body, std::int64_t size) {
  // Unlike RIFF, a Wave64 size includes its header, 16 bytes of GUID and 8 of size, but not the
  // padding: a body of 5 bytes declares 29 and gets 3 zeros.
  const std::uint64_t whole = size < 0 ? 24 + body.size() : std::uint64_t(size);
  return std::string(id, 4) + Wave64Tail + Le64Bytes(whole) + body +
         std::string((8 - body.size() % 8) % 8, '\0');
}

std::string Wave64(const std::string &chunks) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  // The 40 added below is this GUID, the size field and the wave GUID.
  const std::string riff("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
  return riff + Le64Bytes(40 + chunks.size()) + "wave" + Wave64Tail + chunks;
}
