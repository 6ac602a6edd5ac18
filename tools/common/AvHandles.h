#pragma once
// Owning handles for the FFmpeg objects our tools use: each is freed by its own FFmpeg
// function when the handle goes, on every path, so no tool frees one by hand.
#include <memory>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace av {

// Calls FFmpeg's `Free` for the object: with the address of the pointer where it takes one
// (and clears it), else with the pointer.
template <auto Free>
struct FreedBy {
  template <typename T>
  void operator()(T *object) const {
    if constexpr (std::is_invocable_v<decltype(Free), T **>)
      Free(&object);
    else
      Free(object);
  }
};

// A custom I/O context does not own its buffer (FFmpeg may have replaced it meanwhile).
struct AvioFree {
  void operator()(AVIOContext *c) const {
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
// Sample planes from av_samples_alloc_array_and_samples: one block, and the plane array.
struct PlanesFree {
  void operator()(uint8_t **planes) const {
    av_freep(&planes[0]);
    av_freep(&planes);
  }
};

using InputFormat = std::unique_ptr<AVFormatContext, FreedBy<avformat_close_input>>;
using OutputFormat = std::unique_ptr<AVFormatContext, FreedBy<avformat_free_context>>;
using CodecContext = std::unique_ptr<AVCodecContext, FreedBy<avcodec_free_context>>;
using Frame = std::unique_ptr<AVFrame, FreedBy<av_frame_free>>;
using Packet = std::unique_ptr<AVPacket, FreedBy<av_packet_free>>;
using Resampler = std::unique_ptr<SwrContext, FreedBy<swr_free>>;
using AudioFifo = std::unique_ptr<AVAudioFifo, FreedBy<av_audio_fifo_free>>;
using Dictionary = std::unique_ptr<AVDictionary, FreedBy<av_dict_free>>;
using Buffer = std::unique_ptr<unsigned char, FreedBy<av_freep>>;
using IoContext = std::unique_ptr<AVIOContext, AvioFree>;
using Planes = std::unique_ptr<uint8_t *, PlanesFree>;

// Fills a handle through FFmpeg's out-parameter style (`AVDictionary **` and the like),
// keeping what was there and taking whatever the call leaves.
template <typename Handle>
class OutParam {
public:
  explicit OutParam(Handle &handle) : handle_(handle), raw_(handle.release()) {}
  ~OutParam() { handle_.reset(raw_); }
  OutParam(const OutParam &) = delete;
  OutParam &operator=(const OutParam &) = delete;
  operator typename Handle::pointer *() { return &raw_; }

private:
  Handle &handle_;
  typename Handle::pointer raw_;
};

template <typename Handle>
OutParam<Handle> Out(Handle &handle) {
  return OutParam<Handle>(handle);
}

} // namespace av
