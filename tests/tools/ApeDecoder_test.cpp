// mac.exe run as a child process on APE files that jmac made from sox WAVs.
#include "ToolTesting.h"
#include "CaseName.h"
#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Set before main runs; every test below starts the decoder through this one path.
const std::string Decoder = BuiltProgram("mac.exe");

// Built byte by byte, so the host's byte order plays no part; the uint8_t casts keep a char of
// 0x80 or more from spreading its sign bit over the higher bytes. Bytes 1C 00 00 00 give 28. The
// caller must know that at + 3 is inside the string.
uint32_t Le32At(const std::string &bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// A plain-PCM WAV (jmac reads no extensible headers) and its APE twin.
void MakeApe(const TempDir &dir, int rate, int channels, int bits, int64_t samples) {
  // The "s" suffix makes the synth length a count of samples per channel, not seconds, so the
  // tests can compare lengths exactly.
  MustRun({"sox", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n", "-b",
           std::to_string(bits), "-t", "wavpcm", dir.file("src.wav"), "synth",
           std::to_string(samples) + "s", "pinknoise", "gain", "-3"});
  MustRun({"jmac", "c2", dir.file("src.wav"), dir.file("src.ape")});
}

} // namespace

struct Layout {
  int Rate, Channels, Bits;
};

class ToolApeDecode : public testing::TestWithParam<Layout> {};

// A RIFF file with a JUNK chunk where the ds64 chunk of RF64 goes, should it pass 4 GiB.
TEST_P(ToolApeDecode, GivesThePcmOfTheSourceWavInARiffHeaderWithRoomForRf64) {
  TempDir dir;
  const Layout l = GetParam();
  // No whole number of seconds: 44100 + 777 = 44877 samples, so a length rounded to seconds would
  // show.
  MakeApe(dir, l.Rate, l.Channels, l.Bits, l.Rate + 777);
  const std::string out = dir.file("job.tmp.wav");
  WriteTextFile(out, ""); // the job's empty placeholder
  ProgramResult r = RunProgram({Decoder, dir.file("src.ape"), out, "-d"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  const std::string source = ReadTextFile(dir.file("src.wav")), decoded = ReadTextFile(out);
  // An ASSERT, since the fields below are read up to byte 79 and substr(80) throws on a shorter
  // string.
  ASSERT_GE(decoded.size(), 80u);
  // 80 bytes of header are 12 for RIFF and WAVE, 8 + 28 for JUNK, 8 + 16 for fmt and 8 for data;
  // the source has the same without JUNK, 44. The 48000 Hz layout has 48777 * 3 = 146331 bytes of
  // data, an odd count, so there the pad byte is compared too.
  EXPECT_EQ(decoded.substr(80), source.substr(44)) << "same PCM bytes";
  EXPECT_EQ(decoded.substr(0, 4), "RIFF");
  EXPECT_EQ(decoded.substr(8, 8), "WAVEJUNK");
  // 28 is the body of a ds64 chunk with an empty table: three 64-bit sizes and a 32-bit table
  // length.
  EXPECT_EQ(Le32At(decoded, 16), 28u);
  EXPECT_EQ(decoded.substr(20, 28), std::string(28, '\0'));
  EXPECT_EQ(decoded.substr(48, 4), "fmt ");
  EXPECT_EQ(decoded.substr(72, 4), "data");
  const uint32_t dataSize = Le32At(decoded, 76);
  // The data size leaves out a pad byte, while the RIFF size below counts it: that one is the
  // whole file less its first 8 bytes.
  EXPECT_EQ(dataSize, uint32_t((l.Rate + 777) * l.Channels * (l.Bits / 8)));
  EXPECT_EQ(Le32At(decoded, 4), decoded.size() - 8);
  // The fmt body starts at 56: the rate is 4 bytes into it, the bits per sample 14.
  EXPECT_EQ(Le32At(decoded, 60), uint32_t(l.Rate));
  EXPECT_EQ(uint8_t(decoded[70]), l.Bits);
  EXPECT_EQ(AudioDurationTs(Probe(out)), l.Rate + 777);
  // The progress row the APE source parses, rewritten in place.
  EXPECT_NE(r.Output.find("\rProgress: 100.0%"), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find('\x1b'), std::string::npos);
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::set<std::string>{"src.wav", "src.ape", "job.tmp.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ToolApeDecode,
                         testing::Values(Layout{44100, 2, 16}, Layout{48000, 1, 24},
                                         Layout{22050, 2, 8}),
                         [](const auto &info) {
                           // googletest takes only letters, digits and underscores in a row's
                           // name, and no name twice.
                           const Layout &l = info.param;
                           return std::to_string(l.Rate) + "_Hz_" + std::to_string(l.Channels) +
                                  "_channels_" + std::to_string(l.Bits) + "_bit";
                         });

// Name both names the row and picks the damage done in the test; Message must occur in the
// decoder's output.
struct BadApe {
  const char *Name;
  const char *Message;
};

class ToolApeRefuses : public testing::TestWithParam<BadApe> {};

TEST_P(ToolApeRefuses, DamagedInputFailsAndTheEmptyPlaceholderStays) {
  TempDir dir;
  MakeApe(dir, 44100, 2, 16, 44100 * 2);
  std::string ape = ReadTextFile(dir.file("src.ape"));
  const std::string name = GetParam().Name;
  const std::string bad = dir.file("bad.ape");
  if (name == "flipped bytes") {
    // XOR with a value other than 0 changes each of the 64 bytes, yet the file keeps its size and
    // its beginning.
    for (size_t i = ape.size() / 2; i < ape.size() / 2 + 64; ++i)
      ape[i] = char(ape[i] ^ 0x5A);
    std::ofstream(bad, std::ios::binary) << ape;
  } else if (name == "cut in half") {
    std::ofstream(bad, std::ios::binary) << ape.substr(0, ape.size() / 2);
  } else if (name == "named pipe") {
    // No writer ever comes: reading it would wait for ever.
    ASSERT_EQ(mkfifo(bad.c_str(), 0600), 0);
  } else {
    WriteTextFile(bad, "not an ape file\n");
  }
  const std::string out = dir.file("job.tmp.wav");
  WriteTextFile(out, "");
  ProgramResult r = RunProgram({Decoder, bad, out, "-d"});
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("Error: "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_EQ(ReadTextFile(out), "") << "no partial WAV for the job to take as decoded";
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::set<std::string>{"src.wav", "src.ape", "bad.ape", "job.tmp.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolApeRefuses,
                         testing::Values(BadApe{"flipped bytes", "bad.ape"},
                                         BadApe{"cut in half", "bad.ape"},
                                         BadApe{"text file", "bad.ape"},
                                         BadApe{"named pipe", "not a regular file"}),
                         NamedRow());

TEST(ToolApeDecoder, LeavesAFileWithContentAlone) {
  TempDir dir;
  MakeApe(dir, 44100, 2, 16, 4410);
  // Unlike the empty placeholder of the other tests, this output holds 8 bytes, which must outlive
  // the refused run.
  WriteTextFile(dir.file("keep.wav"), "precious");
  ProgramResult r = RunProgram({Decoder, dir.file("src.ape"), dir.file("keep.wav"), "-d"});
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_EQ(ReadTextFile(dir.file("keep.wav")), "precious");
}
