#include "tools/encoder/SegmentPlan.h"

#include <algorithm>

namespace {

constexpr int64_t FrameSize = 1024; // AAC-LC

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

} // namespace

SegmentPlan::SegmentPlan(int threads, int64_t shortestFrames, int64_t longestFrames)
    : threads_(std::max(1, threads)),
      shortest_(std::max<int64_t>(1, shortestFrames)),
      longest_(std::max(shortest_, longestFrames)) {}

SegmentPlan SegmentPlan::Fixed(int64_t frames) {
  SegmentPlan plan(1, frames, frames);
  plan.fixed_ = true;
  return plan;
}

int64_t SegmentPlan::Longest() const { return longest_ * FrameSize; }

int64_t SegmentPlan::Shortest() const { return shortest_ * FrameSize; }

SegmentPlan SegmentPlan::For(int threads) const {
  SegmentPlan plan = *this;
  plan.threads_ = std::max(1, threads);
  return plan;
}

int64_t SegmentPlan::Next(int64_t remaining) const {
  if (fixed_)
    return std::min(remaining, shortest_ * FrameSize);
  // The partial last frame counts: it is encoded as a whole one.
  const int64_t frames = CeilDiv(remaining, FrameSize);
  if (frames < 2 * shortest_)
    return remaining;
  // Near the end an equal share of what fits whole shortest segments, rounded up: each then
  // stays no longer than the one before it.
  const int64_t pieces = frames / shortest_;
  const int64_t length =
      std::min(longest_, std::max(CeilDiv(frames, threads_), CeilDiv(frames, pieces)));
  if (frames - length < shortest_)
    return remaining;
  return length * FrameSize;
}
