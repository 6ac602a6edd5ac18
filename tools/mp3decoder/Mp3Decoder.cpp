/*
 * Turns one MPEG audio file into a WAV file in a single pass. The frame layout is read first,
 * because its sample rate is checked against the decoder's and its frame size and counts drive the
 * progress row and the final warning. The tag's delay and padding become a number of samples to
 * drop at the front and one to hold back at the end. Decoded samples then go through pending_ to
 * the WAV writer, which gets them only once enough later samples have arrived to cover the held
 * part.
 */
#include "tools/mp3decoder/Mp3Decoder.h"

#include "tools/common/ConsoleRows.h"
#include "tools/common/PcmFrame.h"
#include "tools/common/RegularFile.h"
#include "tools/common/ToolError.h"
#include "tools/common/WavOutput.h"
#include "tools/mp3decoder/FileWindow.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <vector>

namespace {

// The decoder's delay as the samples a LAME tag counts take it, for layer III and for the
// two others.
int DecoderDelay(AVCodecID codec) { return codec == AV_CODEC_ID_MP3 ? 529 : 241; }
// The WAV header, the sample conversion and the block size in DecodeInto all take their width from
// here and must agree.
constexpr int Bits = 16;
constexpr size_t WriteBytes = 256 * 1024;

AudioDecoder::Setup Mp3Setup() {
  AudioDecoder::Setup setup;
  setup.FormatName = "mp3";
  // The delays are left out here, as the LAME tag gives them and whatever the file holds.
  setup.CodecFlags2 = AV_CODEC_FLAG2_SKIP_MANUAL;
  setup.SkipsUndecodable = true;
  // The floating-point decoders, as lame's own decoder is.
  setup.Decoders = {
      {AV_CODEC_ID_MP1, "mp1float"}, {AV_CODEC_ID_MP2, "mp2float"}, {AV_CODEC_ID_MP3, "mp3float"}};
  setup.Unreadable = "not a readable MP3 file:";
  setup.NoStream = "holds no MPEG audio stream";
  setup.Damaged = "damaged MPEG audio data in";
  return setup;
}

std::string Banner() {
  return "Vorlix MP3 decoder 1.0 - MPEG audio to WAV, on FFmpeg " + std::string(av_version_info());
}

// 44100 as "44.1", 8000 as "8".
std::string Kilohertz(int rate) {
  std::string text = std::to_string(rate / 1000);
  if (int rest = rate % 1000; rest != 0) {
    char digits[8];
    // Three digits keep the leading zeros: 22050 leaves 50, written ".050" and trimmed to "22.05".
    // Trimming happens only when there is a fraction, or 40000 would lose the zero of "40".
    std::snprintf(digits, sizeof digits, ".%03d", rest);
    text += digits;
    text.erase(text.find_last_not_of('0') + 1);
  }
  return text;
}

// The sample rate alone tells the version, as each has its own range: 44100 gives "1", 24000 "2"
// and 11025 "2.5".
const char *Version(int rate) { return rate >= 32000 ? "1" : rate >= 16000 ? "2" : "2.5"; }

const char *Layer(AVCodecID codec) {
  return codec == AV_CODEC_ID_MP1 ? "I" : codec == AV_CODEC_ID_MP2 ? "II" : "III";
}

} // namespace

Mp3Decoder::Mp3Decoder(std::string input, std::string output, ConsoleRows &console)
    : input_(std::move(input)), output_(std::move(output)), console_(console) {}

void Mp3Decoder::Run() {
  console_.Row(Banner());
  // The packets passed over (a tag behind the frames) are no news to the user.
  av_log_set_level(AV_LOG_FATAL);
  ReadLayout();
  decoder_.emplace(input_, Mp3Setup());
  CheckStream();
  ShowFormat();
  WavOutput output(output_, decoder_->SampleRate(), decoder_->Channels(), Bits);
  DecodeInto(output.Wav());
  output.Commit();
  ShowProgress(true);
  WarnIfShort();
  console_.Row("Wrote " + output_ + ": " + std::to_string(done_) + " samples, " +
               std::to_string(output.Wav().DataBytes()) + " bytes of audio");
}

void Mp3Decoder::ReadLayout() {
  RequireRegularFile(input_);
  FileWindow file(input_);
  if (!file.IsOpen())
    return; // FFmpeg says why
  std::istream in(&file);
  layout_ = ReadMp3Layout(in, file.Size());
  // ShowProgress divides by this count, so a file without frames has to stop here.
  if (layout_.SamplesPerFrame == 0)
    NotMp3();
  totalFrames_ = layout_.CountedFrames >= 0 ? layout_.CountedFrames : layout_.ChainedFrames;
}

void Mp3Decoder::CheckStream() {
  if (decoder_->Channels() <= 0 || decoder_->SampleRate() <= 0 ||
      decoder_->SampleRate() != layout_.SampleRate)
    NotMp3();
  const int delay = DecoderDelay(decoder_->Codec()->codec_id);
  // A LAME delay of 576 and padding of 1000 in layer III give 576 + 529 = 1105 samples to skip and
  // 1000 - 529 = 471 to hold back. Negative delays count as zero, and padding shorter than the
  // decoder's delay holds nothing back.
  skip_ = std::max(layout_.EncoderDelay, 0) + delay;
  hold_ = std::max(layout_.EncoderPadding - delay, 0);
}

void Mp3Decoder::NotMp3() const {
  throw ToolError("\"" + input_ + "\" is not an MP3 file: it holds no MPEG audio frames");
}

void Mp3Decoder::ShowFormat() {
  const int channels = decoder_->Channels();
  const int rate = decoder_->SampleRate();
  // The rows the MP3 source reads the frame's length from, and its progress.
  console_.Row("input:  " + input_ + "  (" + Kilohertz(rate) + " kHz, " + std::to_string(channels) +
               (channels == 1 ? " channel" : " channels") + ", MPEG-" + Version(rate) + " Layer " +
               Layer(decoder_->Codec()->codec_id) + ")");
  console_.Row("output: " + output_ + "  (16 bit, Microsoft WAVE)");
}

// Which samples are the last is known only when the decoder runs out, so the newest hold_ samples
// stay in pending_ and are simply left there at the end. For 471 stereo samples that is 471 * 4 =
// 1884 bytes.
void Mp3Decoder::DecodeInto(WavWriter &wav) {
  const size_t blockAlign = size_t(decoder_->Channels()) * (Bits / 8);
  const size_t held = size_t(hold_) * blockAlign;
  const auto writeAllButHeld = [&] {
    // Callers make sure that pending_ holds at least the held bytes; otherwise this unsigned
    // difference would wrap.
    const size_t ready = pending_.size() - held;
    wav.Write(pending_.data(), ready);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(ready));
    done_ += int64_t(ready / blockAlign);
  };
  std::vector<uint8_t> buffer;
  ShowProgress(true);
  while (const AVFrame *frame = decoder_->Next()) {
    decoded_ += frame->nb_samples;
    // The skip can span frames: 1105 samples over frames of 576 take the whole first frame and 529
    // of the second, which leaves 47 to keep.
    const int first = int(std::min<int64_t>(skip_, frame->nb_samples));
    skip_ -= first;
    if (first < frame->nb_samples) {
      InterleaveFrame(frame, Bits, first, buffer);
      pending_.insert(pending_.end(), buffer.begin(), buffer.end());
    }
    // Written in pieces of some size: a write a frame was as many system calls as frames.
    if (pending_.size() >= held + WriteBytes)
      writeAllButHeld();
    ShowProgress(false);
  }
  if (pending_.size() > held)
    writeAllButHeld();
}

// A partly decoded frame counts as a whole one, so 1153 samples at 1152 a frame show as 2. The
// total is raised to the frames seen when the header counts too few, which keeps the ratio at 1000
// or below. Without force, a row appears only when the permille changes.
void Mp3Decoder::ShowProgress(bool force) {
  const int perFrame = layout_.SamplesPerFrame;
  const int64_t frames = (decoded_ + perFrame - 1) / perFrame;
  const int64_t total = std::max(totalFrames_, frames);
  const int permille = total > 0 ? int(frames * 1000 / total) : 0;
  if (permille == shownPermille_ && !force)
    return;
  shownPermille_ = permille;
  const int64_t kbps = decoder_->Codec()->bit_rate / 1000;
  char row[96];
  std::snprintf(row, sizeof row, "Frame# %6lld/%-6lld %4lld kbps", static_cast<long long>(frames),
                static_cast<long long>(total), static_cast<long long>(kbps));
  console_.Progress(row);
}

// Compares decoded_, which includes the skipped and held samples, as the header's frames do too. A
// negative CountedFrames makes the product negative, so a file without a count gets no such
// warning.
void Mp3Decoder::WarnIfShort() {
  if (layout_.CutInsideFrame)
    console_.Row("Warning: \"" + input_ + "\" ends inside an MPEG audio frame");
  else if (decoded_ < layout_.CountedFrames * layout_.SamplesPerFrame)
    console_.Row("Warning: \"" + input_ + "\" ends before the " +
                 std::to_string(layout_.CountedFrames) + " frames its header counts");
}
