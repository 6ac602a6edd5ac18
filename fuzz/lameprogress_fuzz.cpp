// The console parser for lame's "Frame#  2500/10000" rows, on arbitrary rows.
#include "fuzz/ProgressFuzz.h"
#include "sources/Mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return FuzzProgressRows<TMp3>(data, size);
}
