#include "TempWavs.h"

#include "TempDir.h"

std::vector<std::string> TempWavs(const std::string &folder) {
  std::vector<std::string> found;
  for (const std::string &name : FolderEntries(folder))
    if (name.starts_with("~\xC3\x91Q"))
      found.push_back(name);
  return found;
}
