// The version reader on a whole file: the ELF section finder, then the walker, for every value.
#include "fuzz/FuzzInput.h"
#include "platform/VersionResource.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string name = FuzzFileName(".elf");
  WriteFuzzFile(name, data, size);
  const TVersionBlock block = ReadVersionBlock(name);
  FUZZ_EXPECT(block.size() <= size);
  TVersion version;
  version.SetFileName(name);
  FUZZ_EXPECT(!version.FileVersion.empty());
  return 0;
}
