/*
 * Stats a path and refuses one that exists as anything but a regular file.
 */
#include "tools/common/RegularFile.h"

#include "tools/common/ToolError.h"

#include <sys/stat.h>

void RequireRegularFile(const std::string &path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file passes.
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw ToolError("\"" + path + "\" is not a regular file (" +
                    (S_ISDIR(info.st_mode) ? "a folder" : "a pipe, socket or device") +
                    "); only files are read");
}
