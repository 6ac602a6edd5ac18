// The command-line splitter: any text splits without fault, and quoting the arguments it gave
// and splitting again gives the same arguments back (what every tool start relies on).
#include "fuzz/FuzzInput.h"
#include "platform/CommandLine.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const std::vector<std::string> args = SplitCommandLine(text);
  std::string joined;
  for (const std::string &arg : args) {
    if (!joined.empty())
      joined += ' ';
    joined += QuoteArgument(arg);
  }
  FUZZ_EXPECT(SplitCommandLine(joined) == args);
  return 0;
}
