/*
 * Turns one Monkey's Audio file into a WAV file. Run opens the decoder, takes the bit depth and
 * announced length from the stream, then passes each decoded frame through interleaving into the
 * WAV writer while a progress row follows along. ReadLayout must set bits_ and total_ before the
 * output is opened or progress is shown, and done_ grows with each frame written. The output is
 * committed only after the sample count has been checked.
 */
#include "tools/apedecoder/ApeDecoder.h"

#include "tools/common/ConsoleRows.h"
#include "tools/common/PcmFrame.h"
#include "tools/common/ToolError.h"
#include "tools/common/WavOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

AudioDecoder::Setup ApeSetup() {
  AudioDecoder::Setup setup;
  setup.FormatName = "ape";
  setup.ErrorRecognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
  setup.Unreadable = "not a readable Monkey's Audio file:";
  setup.NoStream = "holds no Monkey's Audio stream";
  setup.Damaged = "damaged Monkey's Audio data in";
  return setup;
}

std::string Banner() {
  return "Vorlix APE decoder 1.0 - Monkey's Audio to WAV, on FFmpeg " +
         std::string(av_version_info());
}

} // namespace

ApeDecoder::ApeDecoder(std::string input, std::string output, ConsoleRows &console)
    : input_(std::move(input)), output_(std::move(output)), console_(console) {}

void ApeDecoder::Run() {
  console_.Row(Banner());
  decoder_.emplace(input_, ApeSetup());
  ReadLayout();
  ShowFormat();
  // Has to follow ReadLayout, since bits_ is still 0 until then.
  WavOutput output(output_, decoder_->SampleRate(), decoder_->Channels(), bits_);
  DecodeInto(output.Wav());
  // A short decode throws here, so Commit is not reached.
  CheckComplete();
  output.Commit();
  ShowProgress(true);
  console_.Row("Wrote " + output_ + ": " + std::to_string(done_) + " samples, " +
               std::to_string(output.Wav().DataBytes()) + " bytes of audio");
}

void ApeDecoder::ReadLayout() {
  const AVStream *stream = decoder_->Stream();
  const int rate = decoder_->SampleRate();
  const int channels = decoder_->Channels();
  bits_ = stream->codecpar->bits_per_coded_sample;
  if ((bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) || channels <= 0 || rate <= 0)
    throw ToolError("\"" + input_ + "\" has a layout this decoder does not handle (" +
                    std::to_string(bits_) + " bits, " + std::to_string(channels) + " channels)");
  // Converts the duration to samples: 2000 in a time base of 1/1000 at 44100 Hz gives 88200. An
  // unknown duration is negative in FFmpeg and becomes 0, which holds the percentage at 0 and
  // switches off the check in CheckComplete.
  total_ = stream->duration > 0
               ? av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate})
               : 0;
}

void ApeDecoder::ShowFormat() {
  const int rate = decoder_->SampleRate();
  const int channels = decoder_->Channels();
  console_.Row("Input: " + input_);
  console_.Row("Output: " + output_);
  console_.Row("Format: " + std::to_string(rate) + " Hz, " + std::to_string(bits_) + " bits, " +
               std::to_string(channels) + (channels == 1 ? " channel" : " channels"));
}

void ApeDecoder::DecodeInto(WavWriter &wav) {
  std::vector<uint8_t> buffer;
  ShowProgress(true);
  while (const AVFrame *frame = decoder_->Next()) {
    InterleaveFrame(frame, bits_, 0, buffer);
    wav.Write(buffer);
    // nb_samples counts per channel, as total_ does, so the two compare directly for stereo too.
    done_ += frame->nb_samples;
    ShowProgress(false);
  }
}

void ApeDecoder::ShowProgress(bool force) {
  // Tenths of a percent: 661500 of 1323000 samples give 500, shown as 50.0%. The cap keeps the row
  // at 100.0% if more samples arrive than were announced.
  const int tenths = total_ > 0 ? int(std::min<int64_t>(1000, done_ * 1000 / total_)) : 0;
  if (tenths == shownTenths_ && !force)
    return;
  shownTenths_ = tenths;
  const double rate = decoder_->SampleRate();
  char row[128];
  std::snprintf(row, sizeof row, "Progress: %d.%d%% (%.1f of %.1f seconds)", tenths / 10,
                tenths % 10, double(done_) / rate, double(total_) / rate);
  console_.Progress(row);
}

void ApeDecoder::CheckComplete() const {
  if (total_ > 0 && done_ < total_)
    throw ToolError("\"" + input_ + "\" ends early: " + std::to_string(done_) + " of " +
                    std::to_string(total_) + " samples decoded");
}
