#include "tools/apedecoder/ApeDecoder.h"

#include "tools/apedecoder/WavWriter.h"
#include "base/AtomicFile.h"
#include "tools/common/ConsoleRows.h"
#include "tools/common/ToolError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct FormatCloser {
  void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// One decoded frame as interleaved little-endian samples of `bits` bits.
void Interleave(const AVFrame *frame, int bits, std::vector<uint8_t> &out) {
  const auto format = AVSampleFormat(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const int bytes = bits / 8;
  out.resize(size_t(frame->nb_samples) * channels * bytes);
  uint8_t *p = out.data();
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      const int index = planar ? i : i * channels + ch;
      const uint8_t *plane = frame->extended_data[planar ? ch : 0];
      uint32_t v = 0;
      switch (format) {
      case AV_SAMPLE_FMT_U8:
      case AV_SAMPLE_FMT_U8P:
        v = plane[index];
        break;
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P:
        v = uint16_t(reinterpret_cast<const int16_t *>(plane)[index]);
        break;
      default: // S32/S32P: the samples sit in the high bits
        v = uint32_t(reinterpret_cast<const int32_t *>(plane)[index]) >> (32 - bits);
        break;
      }
      for (int b = 0; b < bytes; ++b)
        *p++ = uint8_t(v >> (8 * b));
    }
  }
}

} // namespace

ApeDecoder::ApeDecoder(std::string input, std::string output, ConsoleRows &console)
    : input_(std::move(input)), output_(std::move(output)), console_(console) {}

void ApeDecoder::Run() {
  auto fail = [&](const std::string &what, int rc) {
    throw ToolError(what + " \"" + input_ + "\": " + AvErrorText(rc));
  };
  console_.Row("Vorlix APE decoder 1.0 - Monkey's Audio to WAV, on FFmpeg " +
               std::string(av_version_info()));

  AVFormatContext *raw = nullptr;
  const AVInputFormat *ape = av_find_input_format("ape");
  int rc = avformat_open_input(&raw, input_.c_str(), ape, nullptr);
  if (rc < 0)
    fail("cannot read", rc);
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  rc = avformat_find_stream_info(format.get(), nullptr);
  if (rc < 0)
    fail("not a readable Monkey's Audio file:", rc);
  const AVCodec *codec = nullptr;
  int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0 || !codec)
    throw ToolError("\"" + input_ + "\" holds no Monkey's Audio stream");
  AVStream *stream = format->streams[index];
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!decoder || !packet || !frame)
    throw ToolError("out of memory");
  rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (rc < 0)
    fail("cannot decode", rc);
  decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
  rc = avcodec_open2(decoder.get(), codec, nullptr);
  if (rc < 0)
    fail("cannot decode", rc);

  const int bits = stream->codecpar->bits_per_coded_sample;
  const int channels = decoder->ch_layout.nb_channels;
  const int rate = decoder->sample_rate;
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || channels <= 0 || rate <= 0)
    throw ToolError("\"" + input_ + "\" has a layout this decoder does not handle (" +
                    std::to_string(bits) + " bits, " + std::to_string(channels) + " channels)");
  const int64_t total = stream->duration > 0
                            ? av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate})
                            : 0;
  console_.Row("Input: " + input_);
  console_.Row("Output: " + output_);
  console_.Row("Format: " + std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits, " +
               std::to_string(channels) + (channels == 1 ? " channel" : " channels"));

  // The caller hands over an empty placeholder to fill; anything with content is
  // someone's file and stays untouched.
  struct stat info;
  const bool exists = stat(output_.c_str(), &info) == 0;
  if (exists && (!S_ISREG(info.st_mode) || info.st_size > 0))
    throw ToolError("\"" + output_ + "\" exists and is not empty; it is not replaced");

  AtomicFile file(output_);
  WavWriter wav(file.Fd(), rate, channels, bits);
  std::vector<uint8_t> buffer;
  int64_t done = 0;
  int shownTenths = -1;
  auto progress = [&](bool force) {
    int tenths = total > 0 ? int(std::min<int64_t>(1000, done * 1000 / total)) : 0;
    if (tenths == shownTenths && !force)
      return;
    shownTenths = tenths;
    char row[128];
    std::snprintf(row, sizeof row, "Progress: %d.%d%% (%.1f of %.1f seconds)", tenths / 10,
                  tenths % 10, double(done) / rate, double(total) / rate);
    console_.Progress(row);
  };
  progress(true);
  bool draining = false;
  for (;;) {
    rc = avcodec_receive_frame(decoder.get(), frame.get());
    if (rc == 0) {
      Interleave(frame.get(), bits, buffer);
      wav.Write(buffer);
      done += frame->nb_samples;
      av_frame_unref(frame.get());
      progress(false);
      continue;
    }
    if (rc == AVERROR_EOF)
      break;
    if (rc != AVERROR(EAGAIN) || draining)
      fail("damaged Monkey's Audio data in", rc);
    rc = av_read_frame(format.get(), packet.get());
    if (rc == AVERROR_EOF) {
      draining = true;
      rc = avcodec_send_packet(decoder.get(), nullptr);
    } else if (rc < 0) {
      fail("cannot read", rc);
    } else {
      if (packet->stream_index == index)
        rc = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
    }
    if (rc < 0 && rc != AVERROR_EOF)
      fail("damaged Monkey's Audio data in", rc);
  }
  if (total > 0 && done < total)
    throw ToolError("\"" + input_ + "\" ends early: " + std::to_string(done) + " of " +
                    std::to_string(total) + " samples decoded");
  wav.Finish();
  progress(true);
  // A temporary file for the next step: no need to force it to disk.
  if (exists)
    file.CommitReplace(false);
  else
    file.CommitNew(false);
  console_.Row("Wrote " + output_ + ": " + std::to_string(done) + " samples, " +
               std::to_string(wav.DataBytes()) + " bytes of audio");
}
