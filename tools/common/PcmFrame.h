#pragma once
#include "tools/common/AvHandles.h"

#include <cstdint>
#include <vector>

// A decoded frame's samples from `first` on, interleaved little-endian at `bits` bits: integer
// samples as they are (32-bit ones by their high bits), float ones as 16-bit integers
// rounded at full scale 32767, clipped.
void InterleaveFrame(const AVFrame *frame, int bits, int first, std::vector<uint8_t> &out);
