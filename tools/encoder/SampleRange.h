#pragma once
#include <cstdint>

// The samples [From, To) of one input, counted per channel at its own rate: a track of an
// album image, encoded without cutting the file.
struct SampleRange {
  static constexpr int64_t ToEnd = -1;
  int64_t From = 0;
  int64_t To = ToEnd;
};
