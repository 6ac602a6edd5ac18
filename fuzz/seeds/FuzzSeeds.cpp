// Writes version blocks as the build embeds them, as seeds for the version-resource targets:
//   fuzz_seeds FOLDER  ->  FOLDER/block-*.bin
#include "platform/VersionBuilder.h"
#include "platform/VersionResource.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void Write(const std::string &name, const TVersionBlock &block) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  // A file that could not be opened leaves the stream failed, and writing to it keeps it failed,
  // so the one check below covers both cases. It ends the program with code 1, and the seeds after
  // this one are not written.
  out.write(reinterpret_cast<const char *>(block.data()),
            static_cast<std::streamsize>(block.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: can't write %s\n", name.c_str());
    std::exit(1);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  TVersionInfo info;
  info.FileVersion = {1, 0, 0, 0};
  info.ProductVersion = {1, 0, 0, 0};
  info.Strings = {{"CompanyName", "Quendal"},
                  {"FileDescription", "Vorlix audio converter"},
                  {"FileVersion", "1.0.0.0"},
                  {"InternalName", "vorlix"},
                  {"LegalCopyright", "Copyright (C) Quendal"},
                  {"OriginalFilename", "vorlix"},
                  {"ProductName", "Vorlix"},
                  {"ProductVersion", "1.0.0.0"}};
  Write(folder + "/block-full.bin", BuildVersionBlock(info));

  TVersionInfo other = info;
  other.Language = 0x0413;
  other.CodePage = 0x04E4;
  other.Strings = {{"FileVersion", "2.5.1.77"}, {"Comments", "\xC3\xA9t\xC3\xA9"}};
  Write(folder + "/block-dutch.bin", BuildVersionBlock(other));

  // One string and no translation, for a reader that has to fall back on a default table.
  TVersionInfo bare = info;
  bare.WithTranslation = false;
  bare.Strings = {{"FileVersion", "1.2.3.4"}};
  Write(folder + "/block-no-translation.bin", BuildVersionBlock(bare));

  // The table key is spelled in lower case, unlike the 040904B0 the block target asks for, and the
  // values are an empty string and one that is no version number.
  TVersionInfo odd = info;
  odd.TableKey = "040904b0";
  odd.Strings = {{"FileVersion", ""}, {"ProductVersion", "x"}};
  Write(folder + "/block-odd-table.bin", BuildVersionBlock(odd));
  return 0;
}
