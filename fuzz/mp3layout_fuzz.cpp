// The MP3 frame reader on any bytes, held in memory: what it says of the frames agrees with
// itself.
#include "base/Mp3Layout.h"
#include "fuzz/FuzzInput.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  const Mp3Layout layout = ReadMp3Layout(in, size);
  const int samples = layout.SamplesPerFrame;
  FUZZ_EXPECT(samples == 0 || samples == 384 || samples == 576 || samples == 1152);
  FUZZ_EXPECT(samples != 0 ||
              (layout.ChainedFrames == 0 && layout.CountedFrames == -1 && !layout.ChainReachesEnd));
  // No frame is shorter than 24 bytes; the last may run past the end.
  FUZZ_EXPECT(layout.ChainedFrames >= 0 && std::uint64_t(layout.ChainedFrames) <= size / 24 + 1);
  FUZZ_EXPECT(!layout.CutInsideFrame || layout.ChainReachesEnd);
  FUZZ_EXPECT(layout.CountedFrames >= -1);
  return 0;
}
