#include "tools/apedecoder/WavWriter.h"

#include "tools/common/ToolError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint64_t HeaderSize = 44;
// RIFF sizes are 32-bit: the data must leave room for the rest of the header.
constexpr uint64_t MaxData = 0xFFFFFFFFull - (HeaderSize - 8) - 1;

void Put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t *p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

} // namespace

WavWriter::WavWriter(int fd, int sampleRate, int channels, int bitsPerSample)
    : fd_(fd), sampleRate_(sampleRate), channels_(channels), bits_(bitsPerSample) {
  WriteHeader(0); // zero sizes until the data is in
}

void WavWriter::WriteAt(const uint8_t *data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd_, data + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw ToolError("cannot write the WAV file: " + ErrnoText(n < 0 ? errno : EIO));
    done += size_t(n);
  }
}

void WavWriter::Write(const std::vector<uint8_t> &data) {
  if (dataBytes_ + data.size() > MaxData)
    throw ToolError("the decoded audio is larger than a WAV file can hold (4 GB)");
  WriteAt(data.data(), data.size(), HeaderSize + dataBytes_);
  dataBytes_ += data.size();
}

void WavWriter::Finish() {
  // RIFF chunks are padded to an even length.
  const uint64_t pad = dataBytes_ & 1;
  if (pad) {
    const uint8_t zero = 0;
    WriteAt(&zero, 1, HeaderSize + dataBytes_);
  }
  WriteHeader(pad);
}

void WavWriter::WriteHeader(uint64_t pad) {
  const uint32_t blockAlign = uint32_t(channels_ * (bits_ / 8));
  uint8_t h[HeaderSize];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, uint32_t(HeaderSize - 8 + dataBytes_ + pad));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1); // integer PCM
  Put16(h + 22, uint32_t(channels_));
  Put32(h + 24, uint32_t(sampleRate_));
  Put32(h + 28, uint32_t(sampleRate_) * blockAlign);
  Put16(h + 32, blockAlign);
  Put16(h + 34, uint32_t(bits_));
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, uint32_t(dataBytes_));
  WriteAt(h, sizeof h, 0);
}
