// The encoder's loudness meter against libebur128's own integrated mode on the same audio:
// each track's loudness, and an album's gated over all its tracks' blocks together as
// ebur128_loudness_global_multiple gates it, whatever pieces the samples come in.
#include "ToolTesting.h"

#include "base/LoudnessBlocks.h"
#include "tools/common/AvHandles.h"
#include "tools/encoder/LoudnessMeter.h"

#include <cmath>
#include <cstring>
#include <ebur128.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace {

// What sox makes of `effects`, as interleaved float samples.
std::vector<float> Sox(const TempDir &dir, int rate, int channels,
                       const std::vector<std::string> &effects) {
  const std::string out = dir.file("track.f32");
  std::vector<std::string> argv = {
      "sox", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n", "-t", "f32", out};
  argv.insert(argv.end(), effects.begin(), effects.end());
  MustRun(argv);
  const std::string bytes = ReadTextFile(out);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The samples through a fifo into the meter, `piece` frames at a time, as the encoder hands
// them on.
void Feed(LoudnessMeter &meter, const std::vector<float> &samples, int channels, int piece) {
  av::AudioFifo fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, piece));
  const size_t frames = samples.size() / size_t(channels);
  std::vector<std::vector<float>> planar(static_cast<size_t>(channels));
  for (std::vector<float> &plane : planar)
    plane.resize(size_t(piece));
  for (size_t at = 0; at < frames; at += size_t(piece)) {
    const size_t count = std::min(frames - at, size_t(piece));
    std::vector<void *> planes;
    for (int c = 0; c < channels; ++c) {
      for (size_t i = 0; i < count; ++i)
        planar[size_t(c)][i] = samples[(at + i) * size_t(channels) + size_t(c)];
      planes.push_back(planar[size_t(c)].data());
    }
    // A few samples the meter has seen stay ahead of the new ones, as in the encoder.
    av_audio_fifo_drain(fifo.get(), std::max(0, av_audio_fifo_size(fifo.get()) - 7));
    const int before = av_audio_fifo_size(fifo.get());
    ASSERT_EQ(av_audio_fifo_write(fifo.get(), planes.data(), int(count)), int(count));
    meter.Add(fifo.get(), before);
  }
}

struct Reference {
  explicit Reference(int channels, int rate)
      : State(ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I)) {}
  ~Reference() { ebur128_destroy(&State); }
  Reference(const Reference &) = delete;
  Reference &operator=(const Reference &) = delete;
  ebur128_state *State;
};

} // namespace

TEST(LoudnessMeter, GatesTracksAndAlbumsAsLibebur128Does) {
  TempDir dir;
  // Pink noise at three levels, one with a quiet stretch the relative gate leaves out and a
  // silent one below the absolute gate.
  const std::vector<std::vector<std::string>> album = {
      {"synth", "3.05", "pinknoise", "gain", "-8"},
      {"synth", "2.5", "pinknoise", "gain", "-20", "pad", "0", "1.5", "gain", "0"},
      {"synth", "4.37", "pinknoise", "gain", "-14", "pad", "1", "0"},
  };
  const struct {
    const char *Name;
    int Rate, Channels, Piece;
  } cases[] = {
      {"stereo 44100 in encoder frames", 44100, 2, 1024},
      {"mono 48000 in odd pieces", 48000, 1, 333},
      {"stereo 11025, 100 ms rounded", 11025, 2, 4096},
      {"stereo 96000 in pieces smaller than a step", 96000, 2, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    std::vector<std::unique_ptr<Reference>> references;
    std::vector<ebur128_state *> states;
    std::vector<const LoudnessBlocks *> blocks;
    for (const std::vector<std::string> &effects : album) {
      const std::vector<float> samples = Sox(dir, c.Rate, c.Channels, effects);
      meters.push_back(std::make_unique<LoudnessMeter>(c.Channels, c.Rate));
      references.push_back(std::make_unique<Reference>(c.Channels, c.Rate));
      Feed(*meters.back(), samples, c.Channels, c.Piece);
      ASSERT_EQ(ebur128_add_frames_float(references.back()->State, samples.data(),
                                         samples.size() / size_t(c.Channels)),
                EBUR128_SUCCESS);
      double track = 0;
      ebur128_loudness_global(references.back()->State, &track);
      EXPECT_NEAR(meters.back()->Loudness(), track, 1e-6);
      states.push_back(references.back()->State);
      blocks.push_back(&meters.back()->Blocks());
    }
    double together = 0;
    ASSERT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &together),
              EBUR128_SUCCESS);
    EXPECT_NEAR(IntegratedLoudness(blocks), together, 1e-6);
    // Not the mean of the tracks' figures: the quiet track weighs by its blocks.
    double mean = 0;
    for (const auto &meter : meters)
      mean += meter->Loudness() / double(meters.size());
    EXPECT_GT(std::fabs(IntegratedLoudness(blocks) - mean), 0.3);
  }
}
