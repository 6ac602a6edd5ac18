// lame.exe, our MP3 decoder, run as a child process on MP3 files that lame made from sox
// WAVs, its WAV set beside the decoding of Debian's lame itself, which it stands in for. Past
// 4 GiB its file turns RF64 by the WAV writer it shares with mac.exe, tested on its own.
#include "ApeTagBytes.h"
#include "CaseName.h"
#include "TempDir.h"
#include "ToolTesting.h"
#include "base/WavLayout.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const std::string Decoder = BuiltProgram("lame.exe");

struct Pcm {
  WavLayout Layout;
  std::vector<int16_t> Samples; // interleaved
  int64_t Frames() const { return Layout.Channels ? int64_t(Samples.size()) / Layout.Channels : 0; }
};

Pcm ReadPcm(const std::string &path) {
  const std::string bytes = ReadTextFile(path);
  std::istringstream in(bytes);
  Pcm pcm{ReadWavLayout(in, bytes.size()), {}};
  if (pcm.Layout.DataOffset == 0 || pcm.Layout.BitsPerSample != 16)
    return pcm;
  const size_t count =
      std::min<size_t>(size_t(pcm.Layout.AudioBytes), bytes.size() - pcm.Layout.DataOffset) / 2;
  pcm.Samples.resize(count);
  std::memcpy(pcm.Samples.data(), bytes.data() + pcm.Layout.DataOffset, count * 2);
  return pcm;
}

// Where a cut falls in an MP3 file.
enum class Cut { None, AtFrame, InsideFrame };

struct Mp3Kind {
  const char *Name;
  int Rate, Channels;
  std::vector<std::string> LameOptions; // or, after "ffmpeg", ffmpeg's output options
  std::string Synth;                    // sox's synth effect
  std::string Behind;                   // bytes added behind lame's file
  Cut Cuts;
};

constexpr const char *Sweep = "sine 200-4000 pinknoise";

Mp3Kind Kind(const char *name, int rate, int channels, std::vector<std::string> lameOptions,
             std::string synth = Sweep, std::string behind = "", Cut cut = Cut::None) {
  return {name, rate, channels, std::move(lameOptions), std::move(synth), std::move(behind), cut};
}

// An MP3 of the kind, from three seconds of sox audio.
std::string MakeMp3(const TempDir &dir, const Mp3Kind &kind) {
  // -R: the same noise on every run.
  std::vector<std::string> sox = {"sox",
                                  "-R",
                                  "-n",
                                  "-r",
                                  std::to_string(kind.Rate),
                                  "-c",
                                  std::to_string(kind.Channels),
                                  "-b",
                                  "16",
                                  dir.file("src.wav"),
                                  "synth",
                                  "3"};
  std::istringstream synth(kind.Synth);
  for (std::string word; synth >> word;)
    sox.push_back(word);
  if (kind.Synth.find("square") == std::string::npos)
    sox.insert(sox.end(), {"gain", "-6"});
  MustRun(sox);
  const auto &options = kind.LameOptions;
  std::vector<std::string> encode = {"lame", "--quiet"};
  if (!options.empty() && options[0] == "ffmpeg")
    encode = {"ffmpeg", "-v", "error", "-i", dir.file("src.wav")};
  encode.insert(encode.end(), options.begin() + (encode[0] == "ffmpeg"), options.end());
  if (encode[0] == "lame")
    encode.push_back(dir.file("src.wav"));
  encode.push_back(dir.file("made.mp3"));
  MustRun(encode);
  std::string mp3 = ReadTextFile(dir.file("made.mp3")) + kind.Behind;
  if (kind.Cuts == Cut::AtFrame) {
    // After the tag's frame and 48 more of a 128 kbit/s stream at 44.1 kHz (417 bytes, one
    // more where padded).
    size_t at = 0;
    for (int i = 0; i < 49; ++i)
      at += 417 + (uint8_t(mp3[at + 2]) >> 1 & 1);
    mp3.resize(at);
  }
  if (kind.Cuts == Cut::InsideFrame)
    mp3 = mp3.substr(0, mp3.size() / 2 + 100);
  WriteTextFile(dir.file("a.mp3"), mp3);
  return dir.file("a.mp3");
}

} // namespace

class ToolMp3Decode : public testing::TestWithParam<Mp3Kind> {};

// The same samples as lame's own decoding: as many, the LAME tag's delays and padding and
// the decoder's delay left out alike, and no value more than 1 apart (both decode in floating
// point; their rounding differs).
TEST_P(ToolMp3Decode, GivesLamesSamples) {
  TempDir dir;
  const std::string mp3 = MakeMp3(dir, GetParam());
  MustRun({"lame", "--quiet", "--decode", mp3, dir.file("lame.wav")});
  const std::string out = dir.file("job.tmp.wav");
  WriteTextFile(out, ""); // the job's empty placeholder
  const ProgramResult r = RunProgram({Decoder, "--decode", mp3, out});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  const Pcm lame = ReadPcm(dir.file("lame.wav")), ours = ReadPcm(out);
  ASSERT_GT(lame.Frames(), 0);
  EXPECT_EQ(ours.Layout.Form, WavForm::Riff);
  EXPECT_EQ(ours.Layout.FormatTag, WavFormatPcm);
  EXPECT_EQ(ours.Layout.BitsPerSample, 16);
  EXPECT_EQ(ours.Layout.Channels, lame.Layout.Channels);
  EXPECT_EQ(ours.Layout.SampleRate, lame.Layout.SampleRate);
  EXPECT_EQ(ours.Layout.MissingBytes, 0);
  ASSERT_EQ(ours.Frames(), lame.Frames());
  EXPECT_EQ(AudioDurationTs(Probe(out)), lame.Frames()) << "as ffprobe reads it";
  int peak = 0;
  size_t differing = 0;
  for (size_t i = 0; i < ours.Samples.size(); ++i) {
    const int difference = std::abs(int(ours.Samples[i]) - int(lame.Samples[i]));
    peak = std::max(peak, difference);
    differing += difference != 0;
  }
  EXPECT_LE(peak, 1);
  // Rounding alone: a handful in a hundred; a shifted or scaled signal differs nearly everywhere.
  EXPECT_LT(double(differing) / double(ours.Samples.size()), 0.05) << differing;
  // The rows the MP3 source reads: its input's layout and the frame counter, the last at its end.
  EXPECT_NE(r.Output.find("input:  " + mp3 + "  ("), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("\rFrame#"), std::string::npos) << r.Output;
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::set<std::string>{"src.wav", "made.mp3", "a.mp3", "lame.wav", "job.tmp.wav"}));
}

const std::vector<std::string> Cbr128 = {"-b", "128"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolMp3Decode,
    testing::Values(
        Kind("cbr 44.1 kHz", 44100, 2, Cbr128), Kind("cbr 320 kbit", 44100, 2, {"-b", "320"}),
        Kind("vbr", 44100, 2, {"-V", "2"}),
        Kind("without a lame tag", 44100, 2, {"-b", "128", "-t"}),
        Kind("vbr without a lame tag", 44100, 2, {"-V", "4", "-t"}),
        Kind("mono", 44100, 1, {"-b", "64", "-m", "m"}), Kind("32 kHz", 32000, 2, Cbr128),
        Kind("48 kHz", 48000, 2, {"-V", "0"}), Kind("mpeg-2 22.05 kHz", 22050, 2, {"-b", "64"}),
        Kind("mpeg-2 16 kHz mono without a lame tag", 16000, 1, {"-b", "32", "-t"}),
        Kind("mpeg-2.5 8 kHz", 8000, 1, {"-b", "16"}),
        Kind("mpeg-2.5 11.025 kHz without a lame tag", 11025, 2, {"-b", "24", "-t"}),
        // FFmpeg's own LAME tag, and MPEG-1 layer II, whose decoder delay is shorter.
        Kind("made by ffmpeg", 48000, 2, {"ffmpeg", "-c:a", "libmp3lame", "-b:a", "160k"}),
        Kind("layer ii", 48000, 2, {"ffmpeg", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}),
        Kind("clipping square wave", 44100, 2, Cbr128, "square 440 square 660"),
        Kind("id3v2 tag in front", 44100, 2, {"-b", "128", "--tt", "T", "--id3v2-only"}),
        Kind("id3v1 tag behind", 44100, 2, {"-b", "128", "--tt", "T", "--id3v1-only"}),
        Kind("both id3 tags", 44100, 2, {"-b", "128", "--tt", "T", "--add-id3v2"}),
        Kind("ape tag behind", 44100, 2, Cbr128, Sweep, ApeTag({{"Title", "T"}})),
        Kind("cut at a frame", 44100, 2, Cbr128, Sweep, "", Cut::AtFrame),
        Kind("cut inside a frame", 44100, 2, Cbr128, Sweep, "", Cut::InsideFrame),
        Kind("vbr cut inside a frame without a lame tag", 48000, 2, {"-V", "2", "-t"},
             "sine 200-4000 pinknoise", "", Cut::InsideFrame)),
    NamedRow());

struct BadMp3 {
  const char *Name;
  const char *Message;
};

class ToolMp3Refuses : public testing::TestWithParam<BadMp3> {};

// Each fails with its reason and leaves the job's empty placeholder as it was, nothing beside.
TEST_P(ToolMp3Refuses, FailsAndTheEmptyPlaceholderStays) {
  TempDir dir;
  const std::string name = GetParam().Name;
  std::string input = dir.file("bad.mp3");
  std::string out = dir.file("job.tmp.wav");
  WriteTextFile(out, "");
  if (name == "missing file") {
    input = dir.file("none.mp3");
  } else if (name == "text file") {
    WriteTextFile(input, "These are words, not audio frames.\n" + std::string(2000, 'x'));
  } else if (name == "named pipe") {
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0); // no writer comes: reading would wait for ever
  } else {
    MakeMp3(dir, Kind("", 44100, 2, Cbr128));
    std::filesystem::rename(dir.file("a.mp3"), input);
    if (name == "output in a missing folder")
      out = dir.file("gone/job.tmp.wav");
    else if (name == "output is a folder")
      std::filesystem::remove(out), std::filesystem::create_directory(out);
    else if (name == "output with content")
      WriteTextFile(out, "precious");
  }
  const auto before = FolderEntries(dir.path());
  const std::string kept = std::filesystem::is_regular_file(out) ? ReadTextFile(out) : "";
  const ProgramResult r = RunProgram({Decoder, "--decode", input, out});
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find("Error: "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_EQ(FolderEntries(dir.path()), before);
  if (std::filesystem::is_regular_file(out)) {
    EXPECT_EQ(ReadTextFile(out), kept) << "no partial WAV for the job to take as decoded";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolMp3Refuses,
                         testing::Values(BadMp3{"missing file", "No such file or directory"},
                                         BadMp3{"text file", "bad.mp3"},
                                         BadMp3{"named pipe", "not a regular file"},
                                         BadMp3{"output in a missing folder", "gone"},
                                         BadMp3{"output is a folder", "exists and is not empty"},
                                         BadMp3{"output with content", "exists and is not empty"}),
                         NamedRow());

// A file shorter than its header counts decodes as far as it goes, as lame's did: the MP3
// source refuses it, or converts it with a note where the user allows that.
TEST(ToolMp3Decoder, SaysWhereAFileEndsShort) {
  const struct {
    const char *Name;
    Cut Cuts;
    const char *Warning;
  } cases[] = {
      {"at a frame", Cut::AtFrame, "ends before the 116 frames its header counts"},
      {"inside a frame", Cut::InsideFrame, "ends inside an MPEG audio frame"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string mp3 = MakeMp3(dir, Kind("", 44100, 2, Cbr128, "sine 440", "", c.Cuts));
    const ProgramResult r = RunProgram({Decoder, "--decode", mp3, dir.file("out.wav")});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("Warning: \"" + mp3 + "\" " + c.Warning), std::string::npos)
        << r.Output;
  }
}

// lame's other command lines are refused rather than half understood.
TEST(ToolMp3Decoder, TakesOnlyTheDecodingCommandLine) {
  TempDir dir;
  const std::string mp3 = MakeMp3(dir, Kind("", 44100, 2, Cbr128));
  for (const std::vector<std::string> &args : {std::vector<std::string>{mp3, dir.file("x.wav")},
                                               {"-b", "128", mp3, dir.file("x.wav")},
                                               {"--decode", mp3},
                                               {"--decode", mp3, dir.file("x.wav"), "extra"}}) {
    std::vector<std::string> argv = {Decoder};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_NE(r.Output.find("Error: usage: lame.exe --decode IN.mp3 OUT.wav"), std::string::npos)
        << r.Output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}
