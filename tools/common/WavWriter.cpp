#include "tools/common/WavWriter.h"

#include "base/LittleEndian.h"
#include "tools/common/ToolError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The body of a ds64 chunk: the RIFF and data sizes, the sample count and an empty table.
constexpr uint32_t Ds64Size = 28;
// A 32-bit size of all ones stands for the one in the ds64 chunk.
constexpr uint32_t InDs64 = 0xFFFFFFFFu;

void AppendText(std::vector<uint8_t> &out, const char *text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

} // namespace

WavWriter::WavWriter(int fd, int sampleRate, int channels, int bitsPerSample)
    : fd_(fd), sampleRate_(sampleRate), channels_(channels), bits_(bitsPerSample) {
  const std::vector<uint8_t> header = Header(sampleRate_, channels_, bits_, 0);
  WriteAt(header.data(), header.size(), 0); // zero sizes until the data is in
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

void WavWriter::Write(const uint8_t *data, size_t size) {
  WriteAt(data, size, HeaderSize + dataBytes_);
  dataBytes_ += size;
}

void WavWriter::Finish() {
  // RIFF chunks are padded to an even length.
  if (dataBytes_ & 1) {
    const uint8_t zero = 0;
    WriteAt(&zero, 1, HeaderSize + dataBytes_);
  }
  const std::vector<uint8_t> header = Header(sampleRate_, channels_, bits_, dataBytes_);
  WriteAt(header.data(), header.size(), 0);
}

std::vector<uint8_t> WavWriter::Header(int sampleRate, int channels, int bitsPerSample,
                                       uint64_t dataBytes) {
  const uint32_t blockAlign = uint32_t(channels * (bitsPerSample / 8));
  const uint64_t riffBytes = HeaderSize - 8 + dataBytes + (dataBytes & 1);
  // Readers take a plain file past 4 GiB for one whose 32-bit sizes have wrapped round.
  const bool rf64 = riffBytes + 8 > 0xFFFFFFFFull;
  std::vector<uint8_t> h;
  h.reserve(HeaderSize);
  AppendText(h, rf64 ? "RF64" : "RIFF");
  AppendLe32(h, rf64 ? InDs64 : uint32_t(riffBytes));
  AppendText(h, "WAVE");
  AppendText(h, rf64 ? "ds64" : "JUNK");
  AppendLe32(h, Ds64Size);
  AppendLe64(h, rf64 ? riffBytes : 0);
  AppendLe64(h, rf64 ? dataBytes : 0);
  AppendLe64(h, rf64 ? dataBytes / blockAlign : 0);
  AppendLe32(h, 0); // no other chunk needs a 64-bit size
  AppendText(h, "fmt ");
  AppendLe32(h, 16);
  AppendLe16(h, 1); // integer PCM
  AppendLe16(h, uint16_t(channels));
  AppendLe32(h, uint32_t(sampleRate));
  AppendLe32(h, uint32_t(sampleRate) * blockAlign);
  AppendLe16(h, uint16_t(blockAlign));
  AppendLe16(h, uint16_t(bitsPerSample));
  AppendText(h, "data");
  AppendLe32(h, rf64 ? InDs64 : uint32_t(dataBytes));
  return h;
}
