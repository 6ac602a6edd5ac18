#pragma once
#include <cstdint>

// Where the segments of the input end. Each fresh encoder costs its start and its pre-roll,
// so segments are as long as the balance of the threads allows: each next one about what is
// known to remain over the threads, no shorter than `shortest` and no longer than `longest`
// (which bounds the packets waiting in memory), so that the segments shrink towards the end
// and the threads finish together. Only the input's own last piece may be under `shortest`.
// The plan is asked again for every segment, so an input whose length becomes known piece by
// piece is planned from what is known so far.
class SegmentPlan {
public:
  // Lengths in whole frames.
  SegmentPlan(int threads, int64_t shortestFrames, int64_t longestFrames);
  // Every segment `frames` long, the last one what is left.
  static SegmentPlan Fixed(int64_t frames);

  // The length in samples of the segment that starts where `remaining` samples are known to
  // follow; `remaining` itself where they are to be one last segment.
  int64_t Next(int64_t remaining) const;
  // The longest segment but the input's last piece, in samples.
  int64_t Longest() const;
  // The shortest, in samples.
  int64_t Shortest() const;
  // The same plan for another number of threads.
  SegmentPlan For(int threads) const;

private:
  int threads_;
  int64_t shortest_; // frames
  int64_t longest_;  // frames
  bool fixed_ = false;
};
