// The console parser for the APE decoder's "Progress: 42.5%" rows, on arbitrary rows.
#include "fuzz/ProgressFuzz.h"
#include "sources/Ape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return FuzzProgressRows<TApe>(data, size);
}
