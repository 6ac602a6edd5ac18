#include "tools/encoder/Segment.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int FrameSize = 1024; // AAC-LC

} // namespace

void Segment::Keep(AVPacket *packet) {
  Kept kept{packet->pts, packet->dts, packet->duration, Bytes.size(), packet->size, packet->flags};
  if (packet->side_data_elems > 0) {
    av::Packet whole(av_packet_alloc());
    if (!whole)
      throw ToolError("out of memory");
    av_packet_move_ref(whole.get(), packet);
    kept.Whole = int(Wholes.size());
    Wholes.push_back(std::move(whole));
  } else {
    Bytes.insert(Bytes.end(), packet->data, packet->data + packet->size);
  }
  Packets.push_back(kept);
}

AVPacket *Segment::Packet(size_t index, AVPacket *scratch) {
  const Kept &kept = Packets[index];
  if (kept.Whole >= 0)
    return Wholes[size_t(kept.Whole)].get();
  av_packet_unref(scratch);
  // Not counted references: the muxer copies the bytes out before the segment is freed.
  scratch->data = Bytes.data() + kept.Offset;
  scratch->size = kept.Size;
  scratch->pts = kept.Pts;
  scratch->dts = kept.Dts;
  scratch->duration = kept.Duration;
  scratch->flags = kept.Flags;
  return scratch;
}

void Segment::Encode(const AacSettings &settings, std::atomic<int64_t> &progress) {
  av::CodecContext encoder = settings.Open();
  av::Frame frame(av_frame_alloc());
  av::Packet packet(av_packet_alloc());
  if (!frame || !packet)
    throw ToolError("out of memory");
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = settings.SampleRate;
  av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
  frame->nb_samples = FrameSize;
  if (av_frame_get_buffer(frame.get(), 0) < 0)
    throw ToolError("out of memory");

  // The first segment keeps the priming packet, which comes before sample 0.
  const int64_t keepFrom = First ? std::numeric_limits<int64_t>::min() : Start;
  auto receive = [&] {
    int rc;
    while ((rc = avcodec_receive_packet(encoder.get(), packet.get())) == 0) {
      if (packet->pts >= keepFrom && packet->pts < End)
        Keep(packet.get());
      av_packet_unref(packet.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
      throw ToolError("the AAC encoder failed: " + AvErrorText(rc));
  };
  auto send = [&](AVFrame *f) {
    int rc = avcodec_send_frame(encoder.get(), f);
    if (rc < 0)
      throw ToolError("the AAC encoder failed: " + AvErrorText(rc));
    receive();
  };

  const int64_t length = Through - From;
  for (int64_t offset = 0; offset < length; offset += FrameSize) {
    const int n = int(std::min<int64_t>(FrameSize, length - offset));
    if (av_frame_make_writable(frame.get()) < 0)
      throw ToolError("out of memory");
    frame->nb_samples = n;
    if (Files)
      Files->Take(frame->data, n);
    else
      for (size_t c = 0; c < Samples.size(); ++c)
        std::memcpy(frame->data[c], Samples[c].data() + offset, size_t(n) * sizeof(float));
    frame->pts = From + offset;
    send(frame.get());
    if (frame->pts >= Start && frame->pts < End)
      progress += n;
  }
  if (End == Open)
    send(nullptr);
  Files.reset();
  std::vector<std::vector<float>>().swap(Samples);
  // What waits is the packets alone, not the room the vectors grew by.
  Bytes.shrink_to_fit();
  Packets.shrink_to_fit();
}
