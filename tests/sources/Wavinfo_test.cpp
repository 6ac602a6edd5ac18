// The fixed-header WAV reader and the source file check on crafted headers.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

#include "TempDir.h"
#include "WavFile.h"
#include "sources/Wav.h"
#include "sources/Wavinfo.h"

namespace {

// A source of a decoding kind: its files need no RIFF header.
class TOtherKind : public TBase {
public:
  explicit TOtherKind(const TEnvironment &Env) : TBase(Env) { Kind = 2; }
};

std::string Header(std::uint32_t rate, std::uint32_t byteRate, std::uint32_t dataSize,
                   const char *riff = "RIFF") {
  WavHeader h;
  std::copy(riff, riff + 4, h.riff);
  h.sampleRate = rate;
  h.byteRate = byteRate;
  h.dataSize = dataSize;
  return WavHeaderBytes(h);
}

// Canonical layout but with a 40-byte extensible format chunk: offset 40 is its channel mask.
std::string ExtensibleHeader() {
  std::string h = Header(48000, 48000 * 4, 0);
  h.replace(16, 4, std::string("\x28\0\0\0", 4));
  h.replace(36, 8, std::string("\x16\0\x10\0\x03\0\0\0", 8)); // cbSize 22, 16 valid bits, mask 3
  return h + std::string(24, '\0');
}

struct HeaderCase {
  const char *name;
  std::string bytes;
  bool valid;
  int duration;
  std::uint32_t rate; // the source's SampleRate after CheckFile
  bool wavAccepted;   // CheckFile of a WAV source
};

class WavHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderTable, ReaderAndCheckFile) {
  const HeaderCase &c = GetParam();
  TempDir dir;
  const QString file = dir.qfile("case.wav");
  WriteTextFile(dir.file("case.wav"), c.bytes);

  TWavInfo info;
  info.SetFileName(file);
  EXPECT_EQ(info.IsValid(), c.valid);
  EXPECT_EQ(info.GetDuration(), c.duration);
  if (c.valid) {
    EXPECT_EQ(info.GetSampleRate(), c.rate);
  }

  const TEnvironment env;
  TWav wav{env};
  wav.SampleRate = 12345;
  EXPECT_EQ(wav.CheckFile(file), c.wavAccepted);
  EXPECT_EQ(wav.SampleRate, c.valid ? c.rate : 0u);

  // Other kinds only need existence and the 44 bytes.
  TOtherKind other{env};
  EXPECT_EQ(other.CheckFile(file), c.bytes.size() >= 44);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, WavHeaderTable,
    ::testing::Values(
        // 43 bytes that begin with RIFF: the reader says valid, the size test refuses it.
        HeaderCase{"Short43", Header(8000, 40, 400).substr(0, 43), true, 10, 8000, false},
        HeaderCase{"Exact44", Header(8000, 40, 400), true, 10, 8000, true},
        HeaderCase{"Truncated439", Header(8000, 40, 439), true, 10, 8000, true},
        HeaderCase{"Rifx", Header(8000, 40, 400, "RIFX"), false, -1, 0, false},
        HeaderCase{"LowerCaseRiff", Header(8000, 40, 400, "riff"), false, -1, 0, false},
        HeaderCase{"Extensible", ExtensibleHeader(), true, 3 / (48000 * 4), 48000, true},
        // 2^31 bytes and more read as negative: a negative duration.
        HeaderCase{"HugeData", Header(8000, 40, 0x80000000u), true, INT_MIN / 40, 8000, true},
        // No defined duration, and it must not divide by zero.
        HeaderCase{"ZeroByteRate", Header(8000, 0, 400), true, -1, 8000, true},
        // INT_MIN / -1 would overflow.
        HeaderCase{"MinusOneByteRate", Header(8000, 0xFFFFFFFFu, 0x80000000u), true, INT_MAX, 8000,
                   true},
        HeaderCase{"Empty", std::string(), false, -1, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WavHeader, MissingFileIsAnInvalidHeader) {
  TempDir dir;
  TWavInfo info;
  info.SetFileName(dir.qfile("nothing.wav"));
  EXPECT_FALSE(info.IsValid());
  EXPECT_EQ(info.GetDuration(), -1);
  EXPECT_EQ(info.GetSampleRate(), 0u);

  // A missing file leaves the recorded rate alone.
  const TEnvironment env;
  TWav wav{env};
  wav.SampleRate = 777;
  EXPECT_FALSE(wav.CheckFile(dir.qfile("nothing.wav")));
  EXPECT_EQ(wav.SampleRate, 777u);
}

TEST(WavHeader, FolderAndOddNamesAreRefused) {
  TempDir dir;
  const TEnvironment env;
  TWav wav{env};
  EXPECT_FALSE(wav.CheckFile(dir.qpath()));
  EXPECT_FALSE(wav.CheckFile(QString()));
  TWavInfo info;
  info.SetFileName(dir.qpath());
  EXPECT_FALSE(info.IsValid());
}

TEST(WavHeader, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  TWavInfo info;
  info.SetFileName(dir.qfile("pipe.wav")); // would block for ever if it opened the pipe
  EXPECT_FALSE(info.IsValid());
  const TEnvironment env;
  TWav wav{env};
  wav.SetSourceFile(dir.qfile("pipe.wav"));
  EXPECT_FALSE(wav.CheckSource());
}

TEST(WavHeader, HundredByteFileOfAnotherKindPassesWithoutRate) {
  TempDir dir;
  WriteTextFile(dir.file("x.flac"), std::string(100, 'f'));
  const TEnvironment env;
  TOtherKind other{env};
  EXPECT_TRUE(other.CheckFile(dir.qfile("x.flac")));
  EXPECT_EQ(other.SampleRate, 0u);
}

} // namespace
