// The WAV layout reader on crafted headers: where the audio ends in each form, and when its
// header cannot say. Files past 4 GiB are stood for by their headers and a larger file size.
#include "base/WavLayout.h"

#include <gtest/gtest.h>

#include <sstream>

#include "WavFile.h"

namespace {

const std::string Stereo16 = PcmFormat(44100, 2, 16);

struct LayoutCase {
  const char *Name;
  std::string Bytes;
  std::uint64_t FileSize; // 0: the bytes' own size
  WavForm Form;
  std::int64_t Audio;
  std::int64_t Missing;
  bool ToFileEnd;
};

class WavLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTable, WhereTheAudioEnds) {
  const LayoutCase &c = GetParam();
  std::istringstream in(c.Bytes);
  const WavLayout layout = ReadWavLayout(in, c.FileSize ? c.FileSize : c.Bytes.size());
  EXPECT_EQ(layout.Form, c.Form);
  EXPECT_EQ(layout.AudioBytes, c.Audio);
  EXPECT_EQ(layout.MissingBytes, c.Missing);
  EXPECT_EQ(layout.ToFileEnd, c.ToFileEnd);
  if (c.Audio >= 0) {
    EXPECT_EQ(layout.SampleRate, 44100u);
    EXPECT_EQ(layout.BlockAlign, 4u);
    EXPECT_EQ(layout.FormatTag, WavFormatPcm);
  }
}

const std::string RiffHead = RiffWave(RiffChunk("fmt ", Stereo16)).substr(0, 36);
// The header of a plain RIFF file whose data chunk declares `size`.
std::string RiffWithData(std::uint32_t size) { return RiffHead + "data" + Le32Bytes(size); }

INSTANTIATE_TEST_SUITE_P(
    Crafted, WavLayoutTable,
    ::testing::Values(
        LayoutCase{"Riff", RiffWithData(400) + std::string(400, '\0'), 0, WavForm::Riff, 400, 0,
                   false},
        LayoutCase{"RiffCutShort", RiffWithData(400) + std::string(100, '\0'), 0, WavForm::Riff,
                   400, 300, false},
        // The data chunk's size ends the audio, whatever follows it.
        LayoutCase{"RiffWithBytesAfterTheData",
                   RiffWithData(400) + std::string(400, '\0') + "LIST" + Le32Bytes(0x7FFFFFFF), 0,
                   WavForm::Riff, 400, 0, false},
        // lame caps the size at 2 GiB; more follows.
        LayoutCase{"RiffCappedByLame", RiffWithData(0x80000000u), 44 + 0xC0000000ull, WavForm::Riff,
                   0xC0000000ll, 0, true},
        // Where the conversion saturates (arm64) lame leaves one less: the size it starts with.
        LayoutCase{"RiffCappedByLameOnArm", RiffWithData(0x7FFFFFFFu), 44 + 0xC0000000ull,
                   WavForm::Riff, 0xC0000000ll, 0, true},
        // Past 2 GiB a size of any other writer is its audio's end, and what follows is not.
        LayoutCase{"RiffOfThreeGiBWithAChunkAfterTheData", RiffWithData(0xC0000000u),
                   44 + 0xC0000000ull + 12, WavForm::Riff, 0xC0000000ll, 0, false},
        LayoutCase{"RiffOfAnOddTwoGiBWithItsPadByte", RiffWithData(0x7FFFFFFFu), 44 + 0x80000000ull,
                   WavForm::Riff, 0x7FFFFFFFll, 0, false},
        // Capped at 2 GiB, and the file holds no more: the header's size stands.
        LayoutCase{"RiffOfTwoGiB", RiffWithData(0x80000000u), 44 + 0x80000000ull, WavForm::Riff,
                   0x80000000ll, 0, false},
        LayoutCase{"RiffPastFourGiB", RiffWithData(0x40000000u), 44 + 0x140000000ull, WavForm::Riff,
                   0x140000000ll, 0, true},
        LayoutCase{"RiffUnsized", RiffWithData(0xFFFFFFFFu) + std::string(400, '\0'), 0,
                   WavForm::Riff, 400, 0, true},
        LayoutCase{"Rf64", Rf64Wave(Stereo16, std::string(400, '\0')), 0, WavForm::Rf64, 400, 0,
                   false},
        LayoutCase{"Bw64PastFourGiB", Rf64Wave(Stereo16, "", 0x140000000ll, "BW64"),
                   80 + 0x140000000ull, WavForm::Rf64, 0x140000000ll, 0, false},
        LayoutCase{"Rf64CutShort", Rf64Wave(Stereo16, "", 0x140000000ll), 80 + 0x100000000ull,
                   WavForm::Rf64, 0x140000000ll, 0x40000000ll, false},
        // A writer that could not come back for the sizes.
        LayoutCase{"Rf64Unsized", Rf64Wave(Stereo16, std::string(400, '\0'), 0), 0, WavForm::Rf64,
                   400, 0, true},
        LayoutCase{"Rf64WithoutDs64",
                   "RF64" + RiffWave(RiffChunk("fmt ", Stereo16)).substr(4, 32) + "data" +
                       Le32Bytes(0xFFFFFFFFu) + std::string(400, '\0'),
                   0, WavForm::Rf64, 400, 0, true},
        LayoutCase{
            "Wave64",
            Wave64(Wave64Chunk("fmt ", Stereo16) + Wave64Chunk("data", std::string(400, '\0'))), 0,
            WavForm::Wave64, 400, 0, false},
        LayoutCase{"Wave64CutShort",
                   Wave64(Wave64Chunk("fmt ", Stereo16) + Wave64Chunk("data", "", 24 + 400)) +
                       std::string(100, '\0'),
                   0, WavForm::Wave64, 400, 300, false},
        LayoutCase{"Wave64Unsized",
                   Wave64(Wave64Chunk("fmt ", Stereo16) + Wave64Chunk("data", "", 0)) +
                       std::string(400, '\0'),
                   0, WavForm::Wave64, 400, 0, true},
        // A chunk of another writer's kind ahead of the format is stepped over.
        LayoutCase{
            "Wave64OtherChunkFirst",
            Wave64(Wave64Chunk("levl", std::string(13, 'x')) + Wave64Chunk("fmt ", Stereo16) +
                   Wave64Chunk("data", std::string(400, '\0'))),
            0, WavForm::Wave64, 400, 0, false},
        LayoutCase{"NoWav", std::string(100, 'x'), 0, WavForm::None, -1, 0, false},
        LayoutCase{"Empty", std::string(), 0, WavForm::None, -1, 0, false}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(WavLayout, TheExtensibleFormatGivesItsSubFormat) {
  std::string format = Stereo16;
  format.replace(0, 2, std::string("\xFE\xFF", 2));
  format += std::string("\x16\0\x10\0\x03\0\0\0", 8) + std::string("\x03\0", 2) +
            std::string(14, '\x01'); // the float sub-format's GUID begins with 3
  std::istringstream in(RiffWave(RiffChunk("fmt ", format) + RiffChunk("data", "abcd")));
  const WavLayout layout = ReadWavLayout(in, in.str().size());
  EXPECT_EQ(layout.FormatTag, WavFormatFloat);
  EXPECT_EQ(layout.Channels, 2u);
  EXPECT_EQ(layout.AudioBytes, 4);
}

} // namespace
