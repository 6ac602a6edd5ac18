#include "tools/encoder/PcmInput.h"

#include "tools/common/ToolError.h"

#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

PcmInput::PcmInput(const std::string &path) : path_(path) {
  // A WAV header counts at most 4 GiB of audio. A decoder that wrote more (lame caps the
  // size at 2 GiB) leaves a header that undercounts, and the rest would be dropped without
  // a word: past 4 GiB the data chunk is read to the end of the file.
  AVDictionary *options = nullptr;
  std::error_code sizeError;
  if (std::filesystem::file_size(path, sizeError) > 0xFFFFFFFFull && !sizeError)
    av_dict_set(&options, "ignore_length", "1", 0);
  int rc = avformat_open_input(&format_, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0)
    Fail("cannot read", rc);
  rc = avformat_find_stream_info(format_, nullptr);
  if (rc < 0)
    Fail("cannot read", rc);
  const AVCodec *codec = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream_ < 0 || !codec)
    throw ToolError("\"" + path + "\" holds no audio that can be decoded");
  decoder_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!decoder_ || !packet_ || !frame_)
    throw ToolError("out of memory");
  rc = avcodec_parameters_to_context(decoder_, format_->streams[stream_]->codecpar);
  if (rc >= 0)
    rc = avcodec_open2(decoder_, codec, nullptr);
  if (rc < 0)
    Fail("cannot decode", rc);
  if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0)
    throw ToolError("\"" + path + "\" gives no sample rate or channel count");
}

PcmInput::~PcmInput() {
  if (converted_)
    av_freep(&converted_[0]);
  av_freep(&converted_);
  swr_free(&swr_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
}

int PcmInput::SampleRate() const { return decoder_->sample_rate; }
int PcmInput::Channels() const { return decoder_->ch_layout.nb_channels; }

void PcmInput::Fail(const std::string &what, int code) const {
  throw ToolError(what + " \"" + path_ + "\": " + AvErrorText(code));
}

void PcmInput::StartConverter() {
  // The same default layout on both sides: a pure sample-format change, never a remix,
  // whatever channel mask the file declares.
  AVChannelLayout layout;
  av_channel_layout_default(&layout, Channels());
  int rc = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLTP, SampleRate(), &layout,
                               AVSampleFormat(frame_->format), SampleRate(), 0, nullptr);
  if (rc >= 0)
    rc = swr_init(swr_);
  av_channel_layout_uninit(&layout);
  if (rc < 0)
    Fail("cannot convert the samples of", rc);
}

void PcmInput::Append(AVAudioFifo *fifo) {
  if (!swr_)
    StartConverter();
  if (frame_->nb_samples > convertedCapacity_) {
    if (converted_)
      av_freep(&converted_[0]);
    av_freep(&converted_);
    if (av_samples_alloc_array_and_samples(&converted_, nullptr, Channels(), frame_->nb_samples,
                                           AV_SAMPLE_FMT_FLTP, 0) < 0)
      throw ToolError("out of memory");
    convertedCapacity_ = frame_->nb_samples;
  }
  int got = swr_convert(swr_, converted_, convertedCapacity_,
                        const_cast<const uint8_t **>(frame_->extended_data), frame_->nb_samples);
  if (got < 0)
    Fail("cannot convert the samples of", got);
  if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted_), got) < got)
    throw ToolError("out of memory");
  samplesRead_ += got;
}

bool PcmInput::ReadInto(AVAudioFifo *fifo) {
  while (!ended_) {
    int rc = avcodec_receive_frame(decoder_, frame_);
    if (rc == 0) {
      if (frame_->ch_layout.nb_channels != Channels() || frame_->sample_rate != SampleRate())
        throw ToolError("\"" + path_ + "\" changes its sample rate or channel count midway");
      Append(fifo);
      av_frame_unref(frame_);
      return true;
    }
    if (rc == AVERROR_EOF) {
      ended_ = true;
      break;
    }
    if (rc != AVERROR(EAGAIN))
      Fail("cannot decode", rc);
    if (draining_)
      Fail("cannot decode", rc);
    rc = av_read_frame(format_, packet_);
    if (rc == AVERROR_EOF) {
      draining_ = true;
      rc = avcodec_send_packet(decoder_, nullptr);
    } else if (rc < 0) {
      Fail("cannot read", rc);
    } else {
      if (packet_->stream_index == stream_)
        rc = avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
    if (rc < 0 && rc != AVERROR_EOF)
      Fail("cannot decode", rc);
  }
  return false;
}
