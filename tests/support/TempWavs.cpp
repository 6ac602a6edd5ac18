#include "TempWavs.h"

#include "TempDir.h"

#include <filesystem>

std::vector<std::string> TempWavs(const std::string &folder) {
  std::vector<std::string> found;
  for (const std::string &name : FolderEntries(folder))
    if (name.starts_with("~\xC3\x91Q"))
      found.push_back(name);
  return found;
}

std::string RunFolderIn(const std::string &folder) {
  for (const std::string &name : TempWavs(folder))
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder + "/" + name)))
      return folder + "/" + name;
  return {};
}
