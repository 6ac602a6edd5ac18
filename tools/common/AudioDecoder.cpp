/*
 * Opens an audio file with FFmpeg and hands out its decoded frames one at a time. The constructor
 * opens the container first, because the codec is chosen from its streams. Next asks the codec for
 * a frame and calls Feed for another packet when the codec needs input. At the end of the file
 * Feed starts draining, and Next returns the frames still held back before it reports the end.
 * draining_ and ended_ keep that state between calls, and Seek clears both.
 */
#include "tools/common/AudioDecoder.h"

#include "tools/common/RegularFile.h"
#include "tools/common/ToolError.h"

AudioDecoder::AudioDecoder(std::string path, Setup setup)
    : path_(std::move(path)), setup_(std::move(setup)) {
  RequireRegularFile(path_);
  OpenFormat();
  OpenCodec();
}

void AudioDecoder::OpenFormat() {
  av::Dictionary options;
  for (const auto &[key, value] : setup_.FormatOptions)
    av_dict_set(av::Out(options), key.c_str(), value.c_str(), 0);
  const AVInputFormat *format =
      setup_.FormatName ? av_find_input_format(setup_.FormatName) : nullptr;
  // On failure FFmpeg frees the context and clears the pointer; Out hands that null back to
  // format_, so it is not freed twice.
  int rc = avformat_open_input(av::Out(format_), path_.c_str(), format, av::Out(options));
  if (rc < 0)
    Fail("cannot read", rc);
  rc = avformat_find_stream_info(format_.get(), nullptr);
  if (rc < 0)
    Fail(setup_.Unreadable, rc);
}

void AudioDecoder::OpenCodec() {
  const AVCodec *codec = nullptr;
  index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index_ < 0 || !codec)
    throw ToolError("\"" + path_ + "\" " + setup_.NoStream);
  // If FFmpeg has no decoder of the given name, its first choice stays.
  if (auto named = setup_.Decoders.find(codec->id); named != setup_.Decoders.end())
    if (const AVCodec *chosen = avcodec_find_decoder_by_name(named->second.c_str()))
      codec = chosen;
  codec_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!codec_ || !packet_ || !frame_)
    throw ToolError("out of memory");
  int rc = avcodec_parameters_to_context(codec_.get(), Stream()->codecpar);
  // These settings have to be in place before avcodec_open2 initialises the decoder.
  if (setup_.ErrorRecognition)
    codec_->err_recognition = setup_.ErrorRecognition;
  codec_->flags2 |= setup_.CodecFlags2;
  if (rc >= 0)
    rc = avcodec_open2(codec_.get(), codec, nullptr);
  if (rc < 0)
    Fail("cannot decode", rc);
}

const AVFrame *AudioDecoder::Next() {
  av_frame_unref(frame_.get());
  while (!ended_) {
    const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
    if (rc == 0)
      return frame_.get();
    // EAGAIN asks for more input. While draining none can follow, so it then counts as a failure
    // instead of looping.
    if (rc == AVERROR_EOF)
      ended_ = true;
    else if (rc == AVERROR_INVALIDDATA && setup_.SkipsUndecodable)
      continue;
    else if (rc != AVERROR(EAGAIN) || draining_)
      Fail(setup_.Damaged, rc);
    else
      Feed();
  }
  return nullptr;
}

void AudioDecoder::Seek(int64_t timestamp) {
  const int rc = av_seek_frame(format_.get(), index_, timestamp, AVSEEK_FLAG_BACKWARD);
  if (rc < 0)
    Fail(setup_.Unreadable, rc);
  // Drops frames buffered from the old position and lets a drained codec accept packets again.
  avcodec_flush_buffers(codec_.get());
  draining_ = ended_ = false;
}

void AudioDecoder::Feed() {
  int rc = av_read_frame(format_.get(), packet_.get());
  if (rc == AVERROR_EOF) {
    draining_ = true;
    // A null packet tells the codec that no more input comes, so it releases its delayed frames.
    rc = avcodec_send_packet(codec_.get(), nullptr);
  } else if (rc < 0) {
    Fail("cannot read", rc);
  } else {
    if (packet_->stream_index == index_) {
      DropPartialFrame();
      // Trimming can leave nothing to decode, and an empty packet is not valid input for the
      // codec.
      if (packet_->size > 0)
        rc = avcodec_send_packet(codec_.get(), packet_.get());
      if (rc == AVERROR_INVALIDDATA && setup_.SkipsUndecodable)
        rc = 0;
    }
    av_packet_unref(packet_.get());
  }
  if (rc < 0 && rc != AVERROR_EOF)
    Fail(setup_.Damaged, rc);
}

void AudioDecoder::DropPartialFrame() {
  // A PCM file whose audio ends inside a frame: FFmpeg's decoder refuses the packet that
  // holds the rest, losing nothing of value but failing the whole file.
  const AVCodecParameters *par = Stream()->codecpar;
  // The bit count is 0 for codecs without a fixed sample size, so their packets stay whole. With a
  // block_align of 4, a PCM packet of 1027 bytes is cut to 1024.
  if (av_get_bits_per_sample(par->codec_id) > 0 && par->block_align > 0)
    packet_->size -= packet_->size % par->block_align;
}

void AudioDecoder::Fail(const std::string &what, int code) const {
  throw ToolError(what + " \"" + path_ + "\": " + AvErrorText(code));
}
