#pragma once
#include <string>

// Throws ToolError when `path` exists but is not a regular file: a pipe or a device given
// as input would be read for ever, or block the tool before it reads anything. A missing
// file passes, for the reader to report in its own words.
void RequireRegularFile(const std::string &path);
