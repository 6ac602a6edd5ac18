// The decoders' WAV writer on its own: its header for every length, RF64 past 4 GiB, read
// back by our reader and by ffprobe from sparse files of that size.
#include "ToolTesting.h"
#include "TempDir.h"
#include "base/WavLayout.h"
#include "tools/common/WavWriter.h"

#include <QJsonArray>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

struct HeaderCase {
  const char *Name;
  int Rate, Channels, Bits;
  uint64_t DataBytes;
  const char *Form; // the first four bytes
};

class WavWriterHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(WavWriterHeader, HoldsItsAudioForEveryReader) {
  const HeaderCase &c = GetParam();
  const std::vector<uint8_t> header = WavWriter::Header(c.Rate, c.Channels, c.Bits, c.DataBytes);
  ASSERT_EQ(header.size(), WavWriter::HeaderSize);
  const std::string bytes(header.begin(), header.end());
  EXPECT_EQ(bytes.substr(0, 4), c.Form);
  const uint64_t fileSize = WavWriter::HeaderSize + c.DataBytes + (c.DataBytes & 1);

  std::istringstream in(bytes);
  const WavLayout layout = ReadWavLayout(in, fileSize);
  EXPECT_EQ(layout.AudioBytes, int64_t(c.DataBytes));
  EXPECT_EQ(layout.MissingBytes, 0);
  EXPECT_EQ(layout.ToFileEnd, c.DataBytes == 0); // 0 is also the size of a streamed file
  EXPECT_EQ(layout.SampleRate, uint32_t(c.Rate));
  EXPECT_EQ(layout.BlockAlign, c.Channels * c.Bits / 8);

  // ffprobe reads the header of a sparse file of the full size.
  TempDir dir;
  const std::string file = dir.file("decoded.wav");
  WriteTextFile(file, bytes);
  ASSERT_EQ(truncate(file.c_str(), off_t(fileSize)), 0);
  const QJsonObject probe = Probe(file);
  const QJsonObject stream = probe["streams"].toArray()[0].toObject();
  EXPECT_EQ(stream["duration_ts"].toVariant().toLongLong(),
            int64_t(c.DataBytes / uint64_t(c.Channels * c.Bits / 8)));
  EXPECT_EQ(stream["sample_rate"].toString().toInt(), c.Rate);
  EXPECT_EQ(stream["channels"].toInt(), c.Channels);
}

// The most audio a RIFF file of no more than 4 GiB holds, with the pad byte.
constexpr uint64_t LastRiffData = 0xFFFFFFFFull - WavWriter::HeaderSize - 1;

INSTANTIATE_TEST_SUITE_P(
    Lengths, WavWriterHeader,
    testing::Values(HeaderCase{"empty", 44100, 2, 16, 0, "RIFF"},
                    HeaderCase{"odd_mono_8_bit", 22050, 1, 8, 22051, "RIFF"},
                    HeaderCase{"last_riff", 48000, 2, 16, LastRiffData - LastRiffData % 4, "RIFF"},
                    HeaderCase{"first_rf64", 48000, 1, 16, LastRiffData + 2, "RF64"},
                    // Eight hours of 24-bit 48 kHz stereo.
                    HeaderCase{"eight_hours", 48000, 2, 24, 8ull * 3600 * 48000 * 6, "RF64"}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
