#pragma once
#include "tools/common/AvHandles.h"
#include "tools/encoder/AacSettings.h"
#include "tools/encoder/InputRange.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// One piece of the input, encoded by an encoder of its own. The encoder starts at `From`,
// before the segment, so that its rate control and psychoacoustic state have settled by
// `Start`; it runs past `End` so that the last kept frame sees what follows it. Only the
// packets of [Start, End) are kept, and spliced in order they are one serial stream.
struct Segment {
  static constexpr int64_t Open = std::numeric_limits<int64_t>::max();

  // End and Through may be moved back by CutTail while the segment is encoded: read them
  // under `bounds_` until it is Done.
  int64_t From = 0;    // first sample encoded
  int64_t Start = 0;   // first sample whose packet is kept
  int64_t End = 0;     // after the last kept one; Open for the last segment, which is flushed
  int64_t Through = 0; // after the last sample encoded
  bool First = false;
  // The input [From, Through): read again from the files, or else held here per channel.
  std::unique_ptr<InputRange> Files;
  std::vector<std::vector<float>> Samples;
  // The kept packets, their bytes end to end: an AVPacket each would hold half as much again
  // as their data while they wait for the segments before them. A packet that carries side
  // data is kept whole.
  struct Kept {
    int64_t Pts, Dts, Duration;
    size_t Offset; // in Bytes
    int Size, Flags;
    int Whole = -1; // its place in Wholes, if kept whole
  };
  std::vector<Kept> Packets;
  std::vector<uint8_t> Bytes;
  std::vector<av::Packet> Wholes;
  std::exception_ptr Failure;
  bool Done = false;

  // Encodes and keeps the segment's packets, adding the kept samples to `progress` as it
  // goes; the input is freed afterwards.
  void Encode(const AacSettings &settings, std::atomic<int64_t> &progress);
  // Kept packet `index` in `scratch`, which it borrows the bytes into, or the whole one.
  AVPacket *Packet(size_t index, AVPacket *scratch);

  // While it is encoded from its files: the second part of what it has still to keep, about
  // half, as a segment of its own with `preSamples` before it and `postSamples` after this
  // one's new end; none where either would keep less than `shortest` samples, or the cut
  // would not end the work sooner.
  std::unique_ptr<Segment> CutTail(int64_t shortest, int64_t preSamples, int64_t postSamples,
                                   const AacSettings &settings);
  bool CanCut(int64_t shortest, int64_t preSamples);
  // Samples it has still to read and keep while it is encoded from its files; 0 otherwise.
  int64_t Left();

private:
  void Keep(AVPacket *packet);
  // Under bounds_: where CutTail would cut, or -1.
  int64_t CutPoint(int64_t shortest, int64_t preSamples) const;

  std::mutex bounds_;
  int64_t reading_ = -1; // after the last sample read so far; -1 before the encoding starts
};
