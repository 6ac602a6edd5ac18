// The console parser for flac's "NAME: 45% complete" rows, on arbitrary rows.
#include "fuzz/ProgressFuzz.h"
#include "sources/Flac.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return FuzzProgressRows<TFlac>(data, size);
}
