// The kind and length of an audio file from its first bytes, on files the tools of the field
// made and on headers written by hand.
#include <filesystem>
#include <gtest/gtest.h>

#include "CaseName.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "sources/AudioHeader.h"

namespace {

std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out += char(value >> (8 * i) & 0xFF);
  return out;
}

// An APE file's descriptor (version 3.99) and header, with its frame figures.
std::string ApeHeader(std::uint32_t blocksPerFrame, std::uint32_t finalBlocks, std::uint32_t frames,
                      std::uint32_t rate) {
  return "MAC " + Le(3990, 2) + Le(0, 2) + Le(52, 4) + Le(24, 4) + std::string(20, '\0') +
         std::string(16, '\0') + Le(2000, 2) + Le(0, 2) + Le(blocksPerFrame, 4) +
         Le(finalBlocks, 4) + Le(frames, 4) + Le(16, 2) + Le(2, 2) + Le(rate, 4);
}

struct HeaderCase {
  const char *Name;
  // Makes the file at the path.
  std::function<void(const std::string &)> Make;
  TSourceKind Kind;
  std::int64_t Samples; // -1: the header tells no length
};

class AudioHeaderCases : public testing::TestWithParam<HeaderCase> {};

TEST_P(AudioHeaderCases, TellKindAndLength) {
  const HeaderCase &c = GetParam();
  TempDir dir;
  // The name says nothing: the content decides.
  const std::string path = dir.file("image.wav");
  c.Make(path);
  const QString file = QString::fromStdString(path);
  EXPECT_EQ(KindOfContent(file), c.Kind);
  const std::optional<TCueAudio> length = HeaderLength(file, c.Kind);
  EXPECT_EQ(length ? length->Samples : -1, c.Samples);
  if (length) {
    EXPECT_EQ(length->SampleRate, 44100u);
  }
}

void Sox(const std::string &path, const std::string &type) {
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", "-t", type, path, "synth", "100003s",
           "sine", "440"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, AudioHeaderCases,
    testing::Values(
        HeaderCase{"wav", [](const std::string &p) { Sox(p, "wav"); }, TSourceKind::Wav, 100003},
        HeaderCase{"flac", [](const std::string &p) { Sox(p, "flac"); }, TSourceKind::Flac, 100003},
        HeaderCase{"flac_behind_an_id3v2_tag",
                   [](const std::string &p) {
                     Sox(p + ".flac", "flac");
                     WriteTextFile(p, "ID3\x03" + std::string(5, '\0') + "\x0A" +
                                          std::string(10, '\0') + ReadTextFile(p + ".flac"));
                   },
                   TSourceKind::Flac, 100003},
        HeaderCase{"ape",
                   [](const std::string &p) {
                     // jmac goes by the names: a .wav in, an .ape out.
                     Sox(p + ".src.wav", "wav");
                     MustRun({"jmac", "c2", p + ".src.wav", p + ".ape"});
                     std::filesystem::rename(p + ".ape", p);
                   },
                   TSourceKind::Ape, 100003},
        HeaderCase{"ape_by_hand",
                   [](const std::string &p) { WriteTextFile(p, ApeHeader(73728, 1000, 3, 44100)); },
                   TSourceKind::Ape, 2 * 73728 + 1000},
        // Figures no encoder writes must not wrap into a length.
        HeaderCase{"ape_figures_past_64_bits",
                   [](const std::string &p) {
                     WriteTextFile(p, ApeHeader(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 44100));
                   },
                   TSourceKind::Ape, -1},
        HeaderCase{"ape_last_frame_longer_than_a_frame",
                   [](const std::string &p) { WriteTextFile(p, ApeHeader(1000, 2000, 3, 44100)); },
                   TSourceKind::Ape, -1},
        HeaderCase{"mp3",
                   [](const std::string &p) {
                     Sox(p + ".src", "wav");
                     MustRun({"lame", "--quiet", p + ".src", p});
                   },
                   TSourceKind::Mp3, -1},
        HeaderCase{"text", [](const std::string &p) { WriteTextFile(p, "REM a cue sheet\n"); },
                   TSourceKind::None, -1}),
    NamedRow());

} // namespace
