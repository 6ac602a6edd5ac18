// The encoder's reading of its inputs at another rate, measured against sox's very high
// quality resampler on the same audio: a null test over tones in the passband and one above
// the new rate's Nyquist frequency, which must be filtered out, not folded back.
#include "ToolTesting.h"

#include "tools/encoder/PcmInput.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace {

std::vector<float> Resampled(const std::string &path, int rate) {
  PcmInput input(path);
  input.ConvertTo(rate, 1);
  av::AudioFifo fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4096));
  while (input.ReadInto(fifo.get())) {
  }
  std::vector<float> samples(size_t(av_audio_fifo_size(fifo.get())));
  void *planes[] = {samples.data()};
  av_audio_fifo_read(fifo.get(), planes, int(samples.size()));
  return samples;
}

std::vector<float> SoxResampled(const TempDir &dir, const std::string &path, int rate) {
  const std::string out = dir.file("sox.f32");
  MustRun({"sox", path, "-t", "f32", out, "rate", "-v", std::to_string(rate)});
  const std::string bytes = ReadTextFile(out);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The difference's power relative to the reference's, in dB, away from both ends (where
// the two resamplers' filters start and stop differently).
double NullDepth(const std::vector<float> &ours, const std::vector<float> &reference) {
  const size_t edge = 4000;
  double difference = 0, signal = 0;
  for (size_t i = edge; i + edge < reference.size(); ++i) {
    difference += (double(ours[i]) - reference[i]) * (double(ours[i]) - reference[i]);
    signal += double(reference[i]) * reference[i];
  }
  return 10 * std::log10(std::max(difference, 1e-30) / signal);
}

} // namespace

TEST(PcmInput, ResamplesAsSoxsVeryHighQualityDoesToTheSample) {
  const struct {
    const char *Name;
    int From, To;
    int64_t Samples;
    double Depth; // FFmpeg's own resampler reaches -96, -96, -96 and -48 dB
  } cases[] = {
      {"96 kHz to 48", 96000, 48000, 96000 * 2 + 1, -120},
      {"88.2 kHz to 44.1", 88200, 44100, 88200 * 2 + 3, -120},
      {"192 kHz to 48", 192000, 48000, 192000 + 7, -120},
      // The two filters' edges differ more near the top of a 44.1 kHz passband.
      {"44.1 kHz to 48", 44100, 48000, 44100 * 2 + 5, -75},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string tones = dir.file("tones.wav"), in = dir.file("in.wav");
    // 1 kHz and 15 kHz in the passband; above the new Nyquist frequency where there is one.
    const int high = c.To < c.From ? c.From * 3 / 10 : 19000;
    MustRun({"sox", "-r", std::to_string(c.From), "-c", "3", "-b", "24", "-n", tones, "synth",
             std::to_string(c.Samples) + "s", "sine", "1000", "sine", "15000", "sine",
             std::to_string(high)});
    MustRun({"sox", tones, in, "remix", "1,2,3", "gain", "-6"});
    const std::vector<float> ours = Resampled(in, c.To), reference = SoxResampled(dir, in, c.To);
    EXPECT_EQ(int64_t(ours.size()), (c.Samples * c.To + c.From / 2) / c.From);
    ASSERT_EQ(ours.size(), reference.size());
    const double depth = NullDepth(ours, reference);
    std::printf("%s: difference from sox's rate -v %.1f dB\n", c.Name, depth);
    EXPECT_LT(depth, c.Depth);
  }
}
