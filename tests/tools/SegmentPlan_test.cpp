// The encoder's segment plan: for inputs of several lengths and thread counts, segments that
// cover the input exactly, shrink towards its end, stay within their bounds and keep the
// threads busy to the end.
#include "CaseName.h"

#include "tools/encoder/SegmentPlan.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <queue>
#include <vector>

namespace {

constexpr int64_t Rate = 44100;
constexpr int64_t FrameSize = 1024;
constexpr int64_t Shortest = 2584, Longest = 12920; // frames: 60 s and 300 s at 44.1 kHz

// The lengths in samples, each asked of the plan with what remains after the ones before.
std::vector<int64_t> Cut(const SegmentPlan &plan, int64_t total) {
  std::vector<int64_t> pieces;
  for (int64_t left = total; left > 0;) {
    const int64_t length = plan.Next(left);
    EXPECT_GT(length, 0);
    if (length <= 0)
      break;
    pieces.push_back(length);
    left -= length;
  }
  return pieces;
}

// When the last thread finishes, each piece going to the thread free first.
int64_t Makespan(const std::vector<int64_t> &pieces, int threads) {
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> free;
  for (int i = 0; i < threads; ++i)
    free.push(0);
  int64_t end = 0;
  for (int64_t piece : pieces) {
    const int64_t at = free.top() + piece;
    free.pop();
    free.push(at);
    end = std::max(end, at);
  }
  return end;
}

struct PlanCase {
  const char *Name;
  int64_t Total; // samples
  int Threads;
};

class SegmentPlanCuts : public testing::TestWithParam<PlanCase> {};

TEST_P(SegmentPlanCuts, TheInputLongestFirstWithinTheBounds) {
  const PlanCase &c = GetParam();
  const std::vector<int64_t> pieces = Cut(SegmentPlan(c.Threads, Shortest, Longest), c.Total);
  ASSERT_FALSE(pieces.empty());
  int64_t sum = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    sum += pieces[i];
    const bool last = i + 1 == pieces.size();
    if (!last) {
      EXPECT_EQ(pieces[i] % FrameSize, 0) << "piece " << i;
    }
    // The last piece's partial frame is encoded as a whole one, so it counts as one.
    if (!last || c.Total >= Shortest * FrameSize) {
      EXPECT_GE((pieces[i] + FrameSize - 1) / FrameSize, Shortest) << "piece " << i;
    }
    EXPECT_LE(pieces[i], Longest * FrameSize) << "piece " << i;
    // In whole frames: the last piece carries the input's partial frame.
    if (i > 0) {
      EXPECT_LE(pieces[i] / FrameSize, pieces[i - 1] / FrameSize) << "piece " << i;
    }
  }
  EXPECT_EQ(sum, c.Total);
  // Every thread has a piece where there is a shortest one for each, and none waits long for
  // the last: the threads finish within a shortest segment of the ideal share.
  const int64_t share = c.Total / c.Threads;
  if ((share + FrameSize - 1) / FrameSize >= Shortest) {
    EXPECT_GE(pieces.size(), size_t(c.Threads));
    EXPECT_LE(Makespan(pieces, c.Threads), share + Shortest * FrameSize);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SegmentPlanCuts,
    testing::Values(PlanCase{"half_a_minute", 30 * Rate + 17, 8},
                    PlanCase{"a_minute_and_a_half", 90 * Rate, 8},
                    PlanCase{"two_minutes_and_a_frame", 120 * Rate + 1024, 4},
                    // Four minutes are four pieces on four threads, though four whole minutes of
                    // frames are 64 samples more.
                    PlanCase{"four_minutes_four_threads", 240 * Rate, 4},
                    PlanCase{"seven_minutes_three_threads", 7 * 60 * Rate + 511, 3},
                    PlanCase{"album_two_threads", 40 * 60 * Rate, 2},
                    PlanCase{"album_eight_threads", 40 * 60 * Rate + 999, 8},
                    PlanCase{"album_fifteen_threads", 40 * 60 * Rate + 1, 15},
                    PlanCase{"ten_hours_eight_threads", 10 * 3600 * Rate + 12345, 8},
                    PlanCase{"nine_minutes_sixteen_threads", 9 * 60 * Rate, 16}),
    NamedRow());

// -segment: every piece the same, the last one what is left.
TEST(SegmentPlanFixed, CutsEqualPiecesAndTheRest) {
  const std::vector<int64_t> pieces = Cut(SegmentPlan::Fixed(301), 30 * Rate);
  ASSERT_EQ(pieces.size(), 5u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i)
    EXPECT_EQ(pieces[i], 301 * FrameSize);
  EXPECT_EQ(pieces.back(), 30 * Rate - 4 * 301 * FrameSize);
}

// Asked as the input grows, the plan never cuts a piece it would have called the last one
// shorter than a shortest segment.
TEST(SegmentPlanGrowing, KeepsTheShortestWhileTheLengthIsLearnt) {
  const SegmentPlan plan(8, Shortest, Longest);
  for (int64_t known = FrameSize; known < 3 * Shortest * FrameSize; known += 37 * FrameSize + 5) {
    const int64_t length = plan.Next(known);
    if (length < known) {
      EXPECT_GE(length, Shortest * FrameSize) << known;
      EXPECT_GE(known - length, Shortest * FrameSize) << known;
    }
  }
}

} // namespace
