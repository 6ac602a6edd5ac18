#include "tools/encoder/AacSettings.h"

#include "tools/common/ToolError.h"

av::CodecContext AacSettings::Open() const {
  const AVCodec *codec = avcodec_find_encoder_by_name("aac");
  if (!codec)
    throw ToolError("this FFmpeg has no AAC encoder");
  av::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder)
    throw ToolError("out of memory");
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->sample_rate = SampleRate;
  // The encoder picks the AAC configuration by the layout, not only by the count.
  if (av_channel_layout_from_mask(&encoder->ch_layout, ChannelMask) < 0 ||
      encoder->ch_layout.nb_channels != Channels)
    throw ToolError("no channel layout of " + std::to_string(Channels) + " channels was chosen");
  encoder->time_base = AVRational{1, SampleRate};
  encoder->profile = FF_PROFILE_AAC_LOW;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (Quality) {
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = GlobalQuality;
  } else {
    encoder->bit_rate = BitRate;
  }
  // Segment encoders run side by side; each already has a thread of its own.
  encoder->thread_count = 1;
  int rc = avcodec_open2(encoder.get(), codec, nullptr);
  if (rc < 0)
    throw ToolError("cannot start the AAC encoder: " + AvErrorText(rc));
  return encoder;
}
