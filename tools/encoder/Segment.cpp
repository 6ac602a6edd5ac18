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
  int64_t keepTo; // End as of the last frame sent; a cut only moves it past what was read
  auto receive = [&] {
    int rc;
    while ((rc = avcodec_receive_packet(encoder.get(), packet.get())) == 0) {
      if (packet->pts >= keepFrom && packet->pts < keepTo)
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

  for (int64_t at = From;;) {
    int n;
    {
      std::lock_guard lock(bounds_);
      keepTo = End;
      n = int(std::min<int64_t>(FrameSize, Through - at));
      reading_ = at + std::max(n, 0);
    }
    if (n <= 0)
      break;
    if (av_frame_make_writable(frame.get()) < 0)
      throw ToolError("out of memory");
    frame->nb_samples = n;
    if (Files)
      Files->Take(frame->data, n);
    else
      for (size_t c = 0; c < Samples.size(); ++c)
        std::memcpy(frame->data[c], Samples[c].data() + (at - From), size_t(n) * sizeof(float));
    frame->pts = at;
    send(frame.get());
    if (frame->pts >= Start && frame->pts < keepTo)
      progress += n;
    at += n;
  }
  if (keepTo == Open)
    send(nullptr);
  {
    std::lock_guard lock(bounds_);
    Files.reset();
  }
  std::vector<std::vector<float>>().swap(Samples);
  // The room the packet store grew by is left as it is: the encoder maps such blocks on
  // their own (main.cpp), so pages never written hold no memory, where a copy to fit would
  // hold both for a while.
}

int64_t Segment::Left() {
  std::lock_guard lock(bounds_);
  if (!Files || reading_ < 0)
    return 0;
  return std::max<int64_t>(0, (End == Open ? Through : End) - std::max(reading_, Start));
}

int64_t Segment::CutPoint(int64_t shortest, int64_t preSamples) const {
  if (!Files || reading_ < 0)
    return -1;
  // Frames lie on one grid from sample 0, and every kept packet so far is before reading_;
  // each part keeps at least `shortest`.
  const int64_t to = End == Open ? Through : End;
  const int64_t lo = (std::max(reading_ + FrameSize, Start + shortest) + FrameSize - 1) /
                     FrameSize * FrameSize,
                // The input's partial last frame is encoded as a whole one.
      hi = (to - shortest + FrameSize - 1) / FrameSize * FrameSize;
  if (lo > hi)
    return -1;
  // The tail takes half of what is left in whole shortest pieces, rounded up, so that it and
  // the rest can each be cut again for the threads that come after.
  const int64_t pieces = std::max<int64_t>(1, (to - reading_ + FrameSize - 1) / shortest);
  const int64_t cut = std::clamp(
      (to - (pieces + 1) / 2 * shortest + FrameSize - 1) / FrameSize * FrameSize, lo, hi);
  // Only where it ends the work sooner, the tail's pre-roll counted twice: a fresh encoder's
  // first seconds cost about as much again.
  if (std::max(cut - reading_, to - cut + 2 * preSamples) >= to - reading_)
    return -1;
  return cut;
}

bool Segment::CanCut(int64_t shortest, int64_t preSamples) {
  std::lock_guard lock(bounds_);
  return CutPoint(shortest, preSamples) >= 0;
}

std::unique_ptr<Segment> Segment::CutTail(int64_t shortest, int64_t preSamples, int64_t postSamples,
                                          const AacSettings &settings) {
  std::lock_guard lock(bounds_);
  const int64_t cut = CutPoint(shortest, preSamples);
  if (cut < 0)
    return nullptr;
  auto tail = std::make_unique<Segment>();
  tail->From = std::max<int64_t>(0, cut - preSamples);
  tail->Start = cut;
  tail->End = End;
  tail->Through = Through;
  // Only the files the tail reads: the others may go once this segment is done with them.
  const std::vector<InputRange::File> &all = Files->Files();
  std::vector<InputRange::File> files;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].Start < tail->Through && (i + 1 == all.size() || all[i + 1].Start > tail->From))
      files.push_back(all[i]);
  tail->Files = std::make_unique<InputRange>(std::move(files), tail->From, tail->Through,
                                             settings.SampleRate, settings.Channels);
  End = cut;
  Through = cut + postSamples;
  return tail;
}
