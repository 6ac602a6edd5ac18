// The WAV layout reader on any bytes, held in memory: what it says of the audio agrees with
// itself, in every form; and the check of a WAV file that the encoder and a verify run share
// passes only what the layout says holds whole audio.
#include "base/WavLayout.h"
#include "base/WavProblem.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  // The same bytes also stand for the header of a file past 4 GiB.
  for (const std::uint64_t fileSize :
       {std::uint64_t(size), std::uint64_t(size) + std::uint64_t(0x140000000)}) {
    const WavLayout layout = ReadWavLayout(in, fileSize);
    FUZZ_EXPECT(layout.AudioBytes >= -1);
    FUZZ_EXPECT(layout.MissingBytes >= 0);
    FUZZ_EXPECT(layout.MissingBytes <= std::max<std::int64_t>(layout.AudioBytes, 0));
    FUZZ_EXPECT(!layout.ToFileEnd || layout.MissingBytes == 0);
    FUZZ_EXPECT(layout.Form != WavForm::None ||
                (layout.AudioBytes == -1 && !layout.HasFormat && !layout.ToFileEnd));
    FUZZ_EXPECT(std::uint64_t(std::max<std::int64_t>(layout.AudioBytes, 0)) -
                    std::uint64_t(layout.MissingBytes) <=
                fileSize);
    if (fileSize == size && WavProblem(in, layout).empty())
      FUZZ_EXPECT(layout.Form != WavForm::None && layout.HasFormat && layout.Channels > 0 &&
                  layout.SampleRate > 0 && layout.BlockAlign > 0 &&
                  layout.AudioBytes >= layout.BlockAlign && layout.MissingBytes == 0);
  }
  return 0;
}
