#include "tools/common/PcmFrame.h"

#include <algorithm>

namespace {

constexpr float RoundingBias = 12582912.0f;

// Walks the frame's samples in file order (frame by frame, channel by channel), whether the
// decoder gives them planar or interleaved; one loop a format keeps the per-sample work small.
template <typename Sample, typename Put>
void EachSample(const AVFrame *frame, int first, Put put) {
  const int channels = frame->ch_layout.nb_channels;
  const int count = frame->nb_samples - first;
  if (av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
    for (int ch = 0; ch < channels; ++ch) {
      const auto *in = reinterpret_cast<const Sample *>(frame->extended_data[ch]) + first;
      for (int i = 0; i < count; ++i)
        put(size_t(i) * size_t(channels) + size_t(ch), in[i]);
    }
  } else {
    const auto *in = reinterpret_cast<const Sample *>(frame->extended_data[0]) +
                     size_t(first) * size_t(channels);
    for (size_t i = 0; i < size_t(count) * size_t(channels); ++i)
      put(i, in[i]);
  }
}

template <int Bytes>
void PutLe(uint8_t *out, size_t index, uint32_t value) {
  uint8_t *at = out + index * Bytes;
  for (int b = 0; b < Bytes; ++b)
    at[b] = uint8_t(value >> (8 * b));
}

} // namespace

void InterleaveFrame(const AVFrame *frame, int bits, int first, std::vector<uint8_t> &out) {
  const auto format = AVSampleFormat(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  first = std::clamp(first, 0, frame->nb_samples);
  out.resize(size_t(frame->nb_samples - first) * size_t(channels) * size_t(bits / 8));
  uint8_t *p = out.data();
  switch (format) {
  case AV_SAMPLE_FMT_U8:
  case AV_SAMPLE_FMT_U8P:
    EachSample<uint8_t>(frame, first, [p](size_t i, uint8_t v) { p[i] = v; });
    break;
  case AV_SAMPLE_FMT_S16:
  case AV_SAMPLE_FMT_S16P:
    EachSample<int16_t>(frame, first, [p](size_t i, int16_t v) { PutLe<2>(p, i, uint16_t(v)); });
    break;
  case AV_SAMPLE_FMT_FLT:
  case AV_SAMPLE_FMT_FLTP:
    EachSample<float>(frame, first, [p](size_t i, float v) {
      const float scaled = std::clamp(v * 32767.0f, -32768.0f, 32767.0f);
      // Rounded to the nearest by adding and taking away 1.5 * 2^23, where a float keeps no
      // fraction: no library call (lrint) for every sample.
      const float rounded = (scaled + RoundingBias) - RoundingBias;
      PutLe<2>(p, i, uint16_t(int16_t(rounded)));
    });
    break;
  default: // S32/S32P
    if (bits == 24)
      EachSample<int32_t>(frame, first,
                          [p](size_t i, int32_t v) { PutLe<3>(p, i, uint32_t(v) >> 8); });
    else
      EachSample<int32_t>(frame, first, [p, bits](size_t i, int32_t v) {
        const uint32_t sample = uint32_t(v) >> (32 - bits);
        for (int b = 0; b < bits / 8; ++b)
          p[i * size_t(bits / 8) + size_t(b)] = uint8_t(sample >> (8 * b));
      });
    break;
  }
}
