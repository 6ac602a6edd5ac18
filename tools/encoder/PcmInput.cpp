#include "tools/encoder/PcmInput.h"

#include "tools/common/ToolError.h"

#include <filesystem>

namespace {

AudioDecoder::Setup WavSetup(const std::string &path) {
  // A WAV header counts at most 4 GiB of audio. A decoder that wrote more (lame caps the
  // size at 2 GiB) leaves a header that undercounts, and the rest would be dropped without
  // a word: past 4 GiB the data chunk is read to the end of the file.
  AudioDecoder::Setup setup;
  std::error_code sizeError;
  if (std::filesystem::file_size(path, sizeError) > 0xFFFFFFFFull && !sizeError)
    setup.formatOptions.emplace("ignore_length", "1");
  return setup;
}

} // namespace

PcmInput::PcmInput(const std::string &path) : decoder_(path, WavSetup(path)) {
  if (SampleRate() <= 0 || Channels() <= 0)
    throw ToolError("\"" + path + "\" gives no sample rate or channel count");
}

void PcmInput::StartConverter(const AVFrame *frame) {
  // The same default layout on both sides: a pure sample-format change, never a remix,
  // whatever channel mask the file declares.
  AVChannelLayout layout;
  av_channel_layout_default(&layout, Channels());
  int rc = swr_alloc_set_opts2(av::Out(swr_), &layout, AV_SAMPLE_FMT_FLTP, SampleRate(), &layout,
                               AVSampleFormat(frame->format), SampleRate(), 0, nullptr);
  if (rc >= 0)
    rc = swr_init(swr_.get());
  av_channel_layout_uninit(&layout);
  if (rc < 0)
    decoder_.Fail("cannot convert the samples of", rc);
}

void PcmInput::Append(const AVFrame *frame, AVAudioFifo *fifo) {
  if (!swr_)
    StartConverter(frame);
  if (frame->nb_samples > convertedCapacity_) {
    converted_.reset();
    if (av_samples_alloc_array_and_samples(av::Out(converted_), nullptr, Channels(),
                                           frame->nb_samples, AV_SAMPLE_FMT_FLTP, 0) < 0)
      throw ToolError("out of memory");
    convertedCapacity_ = frame->nb_samples;
  }
  int got = swr_convert(swr_.get(), converted_.get(), convertedCapacity_,
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
  if (got < 0)
    decoder_.Fail("cannot convert the samples of", got);
  if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void **>(converted_.get()), got) < got)
    throw ToolError("out of memory");
  samplesRead_ += got;
}

bool PcmInput::ReadInto(AVAudioFifo *fifo) {
  const AVFrame *frame = decoder_.Next();
  if (!frame)
    return false;
  if (frame->ch_layout.nb_channels != Channels() || frame->sample_rate != SampleRate())
    throw ToolError("\"" + Path() + "\" changes its sample rate or channel count midway");
  Append(frame, fifo);
  return true;
}
