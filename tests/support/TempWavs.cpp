/*
 * Finds temporary entries by their name prefix and replaces varying work names with "{work}".
 * WorkOf builds the expected form from an output path and ShowWorkNames rewrites real arguments to
 * the same form, so the two can be compared.
 */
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
  // The link itself is examined, so a link to a folder is not taken for one.
  for (const std::string &name : TempWavs(folder))
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder + "/" + name)))
      return folder + "/" + name;
  return {};
}

std::string WorkOf(const std::string &output) {
  const std::size_t slash = output.rfind('/');
  const std::size_t dot = output.rfind('.');
  // A dot counts only after the last slash: /a.b/out gives /a.b/{work}, and /a/out.mp3 gives
  // /a/{work}.mp3.
  const std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                              ? output.substr(dot)
                              : std::string();
  return output.substr(0, slash + 1) + "{work}" + ext;
}

std::vector<std::string> ShowWorkNames(std::vector<std::string> args) {
  const std::string prefix = ".~\xC3\x91Q";
  for (std::string &arg : args) {
    const std::size_t name = arg.rfind('/') + 1; // 0 when there is no folder
    const std::size_t hex = name + prefix.size();
    if (arg.compare(name, prefix.size(), prefix) != 0 || arg.size() < hex + 8 ||
        arg.find_first_not_of("0123456789ABCDEF", hex) < hex + 8)
      continue;
    const std::string ext = arg.substr(hex + 8);
    // Exactly eight hex digits must precede the extension or the end; a ninth leaves the argument
    // unchanged.
    if (ext.empty() || (ext[0] == '.' && ext.find('/') == std::string::npos))
      arg = arg.substr(0, name) + "{work}" + ext;
  }
  return args;
}
