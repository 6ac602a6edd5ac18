#pragma once
#include "tools/common/AvHandles.h"

#include <cstdint>
#include <map>
#include <string>

// The one decode loop of our tools: the best audio stream of a file, decoded by FFmpeg
// frame by frame. Failures are ToolErrors in the words the tool gives in `Setup`.
class AudioDecoder {
public:
  struct Setup {
    const char *FormatName = nullptr; // null: FFmpeg probes the file
    std::map<std::string, std::string> FormatOptions;
    int ErrorRecognition = 0; // AV_EF_* flags for the decoder; 0 keeps FFmpeg's
    // Decoders by name for some codecs, in place of FFmpeg's first choice.
    std::map<AVCodecID, std::string> Decoders;
    int CodecFlags2 = 0; // AV_CODEC_FLAG2_* for the decoder
    // A packet the decoder finds no audio in (a tag behind the frames, a damaged frame) is
    // passed over, as players do, rather than failing the file.
    bool SkipsUndecodable = false;
    std::string Unreadable = "cannot read";
    std::string NoStream = "holds no audio that can be decoded";
    std::string Damaged = "cannot decode";
  };

  AudioDecoder(std::string path, Setup setup);

  const std::string &Path() const { return path_; }
  const AVStream *Stream() const { return format_->streams[index_]; }
  std::string FormatName() const { return format_->iformat->name; }
  const AVCodecContext *Codec() const { return codec_.get(); }
  int SampleRate() const { return codec_->sample_rate; }
  int Channels() const { return codec_->ch_layout.nb_channels; }

  // The next decoded frame, valid until the next call; null once the stream has ended.
  const AVFrame *Next();
  // Reads on from `timestamp` (in the stream's time base): the next frame starts there or
  // before it, and carries its place.
  void Seek(int64_t timestamp);
  // Throws ToolError: `what` "PATH": FFmpeg's text for `code`.
  [[noreturn]] void Fail(const std::string &what, int code) const;

private:
  void OpenFormat();
  void OpenCodec();
  void Feed();
  void DropPartialFrame();

  std::string path_;
  Setup setup_;
  av::InputFormat format_;
  av::CodecContext codec_;
  av::Packet packet_;
  av::Frame frame_;
  int index_ = -1;
  bool draining_ = false;
  bool ended_ = false;
};
