// The version-resource walker on an arbitrary block, asked what the version reader asks.
#include "fuzz/FuzzInput.h"
#include "platform/VersionResource.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const TVersionBlock block(data, data + size);
  if (const auto fixed = QueryVersionValue(block, "\\"))
    FUZZ_EXPECT(fixed->size() <= size);
  (void)QueryVersionValue(block, "\\VarFileInfo\\Translation");
  // Stays in use when the block yields no translation, so the string queries below run either way.
  std::string table = "\\StringFileInfo\\040904B0\\";
  if (const auto translation = FirstTranslation(block)) {
    char key[9];
    // The low half comes first: 0x04B00409 gives "040904B0". Eight digits and the closing null
    // fill the nine characters of key.
    std::snprintf(key, sizeof key, "%04X%04X", *translation & 0xFFFFu, *translation >> 16);
    table = std::string("\\StringFileInfo\\") + key + "\\";
  }
  for (const char *name : {"FileVersion", "ProductVersion", "CompanyName", "FileDescription",
                           "InternalName", "LegalCopyright", "OriginalFilename", "ProductName"}) {
    // A UTF-16 unit of two bytes takes at most three in UTF-8, hence the bound of one and a half
    // times the block.
    if (const auto value = QueryVersionString(block, table + name))
      FUZZ_EXPECT(value->size() <= size * 3 / 2);
  }
  return 0;
}
