/*
 * Writes integer PCM into a WAV file by positioned writes on a descriptor that it does not close.
 * The constructor puts down a header with zero sizes, Write appends samples behind it, and Finish
 * pads the data and rewrites the header. dataBytes_ gives both the next write position and the
 * final data size.
 */
#include "tools/apedecoder/WavWriter.h"

#include "base/LittleEndian.h"
#include "tools/common/ToolError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint64_t HeaderSize = 44;
// RIFF sizes are 32-bit: the data must leave room for the rest of the header.
constexpr uint64_t MaxData = 0xFFFFFFFFull - (HeaderSize - 8) - 1;

void AppendText(std::vector<uint8_t> &out, const char *text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

} // namespace

WavWriter::WavWriter(int fd, int sampleRate, int channels, int bitsPerSample)
    : fd_(fd), sampleRate_(sampleRate), channels_(channels), bits_(bitsPerSample) {
  WriteHeader(0); // zero sizes until the data is in
}

void WavWriter::WriteAt(const uint8_t *data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    // pwrite may take only part of the data, so the loop goes on from the count it returns.
    ssize_t n = pwrite(fd_, data + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    // A result of 0 makes no progress and would loop forever, so it is reported as EIO.
    if (n <= 0)
      throw ToolError("cannot write the WAV file: " + ErrnoText(n < 0 ? errno : EIO));
    done += size_t(n);
  }
}

void WavWriter::Write(const std::vector<uint8_t> &data) {
  // Checked before writing. At the limit of 4294967258 bytes the RIFF size is 4294967294, still
  // within 32 bits.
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
  std::vector<uint8_t> h;
  h.reserve(HeaderSize);
  AppendText(h, "RIFF");
  // The pad byte counts here but not in the data size below: 5 data bytes give 42 here and 5
  // there.
  AppendLe32(h, uint32_t(HeaderSize - 8 + dataBytes_ + pad));
  AppendText(h, "WAVEfmt ");
  AppendLe32(h, 16);
  AppendLe16(h, 1); // integer PCM
  AppendLe16(h, uint16_t(channels_));
  AppendLe32(h, uint32_t(sampleRate_));
  AppendLe32(h, uint32_t(sampleRate_) * blockAlign);
  AppendLe16(h, uint16_t(blockAlign));
  AppendLe16(h, uint16_t(bits_));
  AppendText(h, "data");
  AppendLe32(h, uint32_t(dataBytes_));
  WriteAt(h.data(), h.size(), 0);
}
