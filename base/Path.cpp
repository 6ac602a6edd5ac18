/*
 * Splits paths at their last '/' by text alone, and creates folders parent first by recursion.
 */
#include "base/Path.h"

#include <cerrno>
#include <sys/stat.h>

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  if (slash == 0)
    return "/";
  return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool MakeFolders(const std::string &folder, mode_t mode) {
  if (folder.empty())
    return true;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    // stat succeeded and set no errno, so the reason is given here.
    if (!S_ISDIR(st.st_mode))
      errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
  }
  const std::size_t slash = folder.rfind('/');
  // A slash at 0 has only the root before it, which ends the recursion.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), mode))
    return false;
  // EEXIST passes: with "a/b/" the recursion has already made "a/b".
  return ::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}
