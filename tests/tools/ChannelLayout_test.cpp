// The encoder's channel layouts: each source channel a tone of its own frequency and level,
// joined by ffmpeg into a layout; after the encoding every tone is in its channel at its
// level, as FFmpeg decodes it, and ffprobe and mediainfo name the layout. What AAC can't
// carry so is refused with the reason. The same through vorlix-cli from WAV and FLAC
// sources, whose decoder hands the layout on in its temporary WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "CaseName.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "ToolTesting.h"

namespace {

constexpr int Rate = 44100;

// The layout's channel names as ffmpeg spells them ("FL+FR+FC").
std::vector<std::string> ChannelsOf(const std::string &layout) {
  const ProgramResult r = RunProgram({"ffmpeg", "-hide_banner", "-layouts"});
  std::string line;
  for (std::size_t at = 0; at < r.Output.size();) {
    const std::size_t end = r.Output.find('\n', at);
    line = r.Output.substr(at, end - at);
    at = end == std::string::npos ? r.Output.size() : end + 1;
    const std::size_t blank = line.find(' ');
    if (line.substr(0, blank) != layout)
      continue;
    std::vector<std::string> names;
    std::string spelled = line.substr(line.find_first_not_of(' ', blank));
    for (std::size_t from = 0; from <= spelled.size();) {
      const std::size_t plus = std::min(spelled.find('+', from), spelled.size());
      names.push_back(spelled.substr(from, plus - from));
      from = plus + 1;
    }
    return names;
  }
  return {};
}

// Channel c's tone: the LFE channel's low enough for its band.
struct Tone {
  double Hz;
  double Level; // peak
};
std::vector<Tone> TonesOf(const std::vector<std::string> &channels) {
  std::vector<Tone> tones;
  for (std::size_t c = 0; c < channels.size(); ++c)
    tones.push_back(
        {channels[c] == "LFE" ? 60.0 : 500.0 + 300.0 * double(c), 0.8 * std::pow(0.7, double(c))});
  return tones;
}

// Three seconds of the tones joined into `layout`, one to each of its `channels` in order, as
// WAVE_FORMAT_EXTENSIBLE with its mask. (Unmapped, join would give each mono tone, a centre
// channel, to the layout's centre first.)
void MakeSource(const std::string &path, const std::string &layout,
                const std::vector<std::string> &channels, const std::vector<Tone> &tones) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
  std::string graph;
  for (std::size_t c = 0; c < tones.size(); ++c) {
    argv.insert(argv.end(),
                {"-f", "lavfi", "-i",
                 "aevalsrc=" + std::to_string(tones[c].Level) + "*sin(2*PI*" +
                     std::to_string(tones[c].Hz) + "*t):s=" + std::to_string(Rate) + ":d=3"});
    graph += "[" + std::to_string(c) + "]";
  }
  graph += "join=inputs=" + std::to_string(tones.size()) + ":channel_layout=" + layout + ":map=";
  for (std::size_t c = 0; c < channels.size(); ++c)
    graph += (c ? "|" : "") + std::to_string(c) + ".0-" + channels[c];
  argv.insert(argv.end(), {"-filter_complex", graph, "-c:a", "pcm_s16le", path});
  MustRun(argv);
}

// The decoded channels of `path`, each as float samples.
std::vector<std::vector<float>> DecodedChannels(const std::string &path, std::size_t channels,
                                                const std::string &folder) {
  const std::string raw = folder + "/decoded.f32";
  MustRun({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "f32le", "-c:a", "pcm_f32le", raw});
  const std::string bytes = ReadTextFile(raw);
  std::vector<std::vector<float>> planes(channels);
  const std::size_t frames = bytes.size() / 4 / channels;
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c) {
      float sample;
      std::memcpy(&sample, bytes.data() + 4 * (i * channels + c), 4);
      planes[c].push_back(sample);
    }
  return planes;
}

// The amplitude of the `hz` part of `samples` (a single-bin DFT over whole seconds).
double Amplitude(const std::vector<float> &samples, double hz) {
  const std::size_t n = std::min<std::size_t>(samples.size(), 2 * Rate);
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * hz * double(i) / Rate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return n ? 2 * std::hypot(re, im) / double(n) : 0;
}

// Every channel holds its own tone at its level (within 1.5 dB), and any other channel's
// tone at least 30 dB below it.
void ExpectTonesInPlace(const std::string &path, const std::vector<Tone> &tones,
                        const std::string &folder) {
  const auto planes = DecodedChannels(path, tones.size(), folder);
  for (std::size_t c = 0; c < tones.size(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(c + 1));
    const double own = Amplitude(planes[c], tones[c].Hz);
    EXPECT_NEAR(20 * std::log10(own / tones[c].Level), 0.0, 1.5);
    for (std::size_t other = 0; other < tones.size(); ++other) {
      if (other != c) {
        EXPECT_LT(20 * std::log10(Amplitude(planes[c], tones[other].Hz) / own), -30.0)
            << "the tone of channel " << other + 1;
      }
    }
  }
}

std::string ProbedLayout(const std::string &path) {
  return RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=channel_layout", "-of", "csv=p=0", path})
      .Output;
}

std::string MediaInfoLayout(const std::string &path) {
  return RunProgram({"mediainfo", "--Inform=Audio;%ChannelLayout%", path}).Output;
}

struct LayoutCase {
  const char *Name;
  const char *Layout;
  const char *Probed;    // ffprobe's name of the output's layout ("unknown": FFmpeg 5.1 names
                         // none read from a program configuration); null: refused
  const char *MediaInfo; // mediainfo's positions
};

class ToolEncoderLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(ToolEncoderLayouts, EveryChannelStaysInItsPlaceOrTheLayoutIsRefused) {
  const LayoutCase &c = GetParam();
  TempDir dir;
  const std::vector<std::string> channels = ChannelsOf(c.Layout);
  ASSERT_FALSE(channels.empty()) << c.Layout;
  const std::vector<Tone> tones = TonesOf(channels);
  const std::string in = dir.file("in.wav"), out = dir.file("out.m4a");
  MakeSource(in, c.Layout, channels, tones);
  const ProgramResult r =
      RunProgram({BuiltProgram("neroAacEnc.exe"), "-br", "640000", "-if", in, "-of", out});
  if (c.Probed == nullptr) {
    EXPECT_NE(r.ExitCode, 0);
    // The wide pair has no place in a WAV file's mask, which then counts the first positions.
    std::string spelled;
    for (const std::string &name : channels)
      spelled += (spelled.empty() ? "" : "+") + name;
    const bool wide = spelled.find('W') != std::string::npos;
    EXPECT_NE(r.Output.find("Error: \"" + in + "\" has " + std::to_string(channels.size()) +
                            " channels (" + (wide ? "" : spelled + "), a layout AAC cannot carry")),
              std::string::npos)
        << r.Output;
    EXPECT_NE(r.Output.find("a layout AAC cannot carry with every channel in its place"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
    return;
  }
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  ExpectTonesInPlace(out, tones, dir.path());
  EXPECT_EQ(ProbedLayout(out), std::string(c.Probed) + "\n");
  EXPECT_EQ(MediaInfoLayout(out), std::string(c.MediaInfo) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ToolEncoderLayouts,
    testing::Values(LayoutCase{"l2_1", "2.1", "2.1", "L R LFE"},
                    LayoutCase{"l3_0", "3.0", "3.0", "C L R"},
                    LayoutCase{"l3_0_back", "3.0(back)", "3.0(back)", "L R Cb"},
                    LayoutCase{"l3_1", "3.1", "unknown", "L R C LFE"},
                    LayoutCase{"l4_0", "4.0", "4.0", "C L R Cb"},
                    LayoutCase{"quad", "quad", "quad", "L R Ls Rs"},
                    LayoutCase{"quad_side", "quad(side)", "quad(side)", "L R Ls Rs"},
                    LayoutCase{"l5_0", "5.0", "5.0", "C L R Ls Rs"},
                    LayoutCase{"l5_0_side", "5.0(side)", "unknown", "L R C Ls Rs"},
                    LayoutCase{"l5_1", "5.1", "5.1", "C L R Ls Rs LFE"},
                    LayoutCase{"l5_1_side", "5.1(side)", "5.1", "C L R Ls Rs LFE"},
                    LayoutCase{"l6_0", "6.0", "unknown", "L R C Ls Rs Cb"},
                    LayoutCase{"hexagonal", "hexagonal", "unknown", "L R C Ls Rs Cb"},
                    LayoutCase{"l7_0", "7.0", "unknown", "L R C Ls Rs Lb Rb"},
                    LayoutCase{"octagonal", "octagonal", "unknown", "L R C Ls Rs Lb Rb Cb"},
                    LayoutCase{"l4_1", "4.1", nullptr, nullptr},
                    LayoutCase{"l6_0_front", "6.0(front)", nullptr, nullptr},
                    LayoutCase{"l6_1", "6.1", nullptr, nullptr},
                    LayoutCase{"l7_0_front", "7.0(front)", nullptr, nullptr},
                    LayoutCase{"l7_1", "7.1", nullptr, nullptr},
                    LayoutCase{"l7_1_wide", "7.1(wide)", nullptr, nullptr},
                    LayoutCase{"hexadecagonal", "hexadecagonal", nullptr, nullptr}),
    NamedRow());

// A file that names no positions has the WAVEFORMATEX default, the mask's first ones: three
// channels are 3.0, not 2.1.
TEST(ToolEncoderLayouts, AFileWithoutAMaskHasTheDefaultPositions) {
  TempDir dir;
  const std::vector<std::string> channels = {"FL", "FR", "FC"};
  const std::vector<Tone> tones = TonesOf(channels);
  const std::string joined = dir.file("joined.wav"), out = dir.file("out.m4a");
  MakeSource(joined, "3.0", channels, tones);
  for (const char *form : {"wavpcm", "wav"}) { // the plain format, and the extensible one's 0
    SCOPED_TRACE(form);
    const std::string in = dir.file(std::string(form) + ".wav");
    MustRun({"sox", "-q", joined, "-t", form, in});
    std::filesystem::remove(out);
    const ProgramResult r =
        RunProgram({BuiltProgram("neroAacEnc.exe"), "-br", "256000", "-if", in, "-of", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    ExpectTonesInPlace(out, tones, dir.path());
    EXPECT_EQ(ProbedLayout(out), "3.0\n");
  }
}

// vorlix-cli from WAV and from FLAC sources (made by flac, which keeps the mask as its
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag and writes it into the WAV it decodes).
TEST(ToolEncoderLayouts, ConversionsFromWavAndFlacKeepTheLayout) {
  for (const char *layout : {"3.0", "6.0", "hexagonal", "octagonal", "7.1"}) {
    for (const char *kind : {"wav", "flac"}) {
      SCOPED_TRACE(std::string(layout) + " " + kind);
      TempDir dir;
      const std::vector<std::string> channels = ChannelsOf(layout);
      const std::vector<Tone> tones = TonesOf(channels);
      const std::string wav = dir.file("tones.wav"), out = dir.file("out.m4a");
      MakeSource(wav, layout, channels, tones);
      std::string source = wav;
      if (std::string(kind) == "flac") {
        source = dir.file("tones.flac");
        MustRun({"flac", "--totally-silent", "--channel-map=none", "-o", source, wav});
      }
      const ProgramResult r =
          RunProgram({BuiltProgram("vorlix-cli"), "--cbr", "381", "-o", out, source});
      if (std::string(layout) == "7.1") {
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_NE(r.Output.find("8 channels (FL+FR+FC+LFE+BL+BR+SL+SR), a layout AAC cannot "
                                "carry with every channel in its place"),
                  std::string::npos)
            << r.Output;
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      ExpectTonesInPlace(out, tones, dir.path());
      EXPECT_EQ(ProbedLayout(out), std::string(layout) == "3.0" ? "3.0\n" : "unknown\n");
    }
  }
}

} // namespace
