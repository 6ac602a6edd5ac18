#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

// The folder part of path without its trailing '/': "." for a bare name, "/" for the root.
std::string FolderOf(std::string_view path);
// What follows the last '/'.
std::string FileNameOf(std::string_view path);
// Creates folder and its missing parents with mode; true when it is a folder afterwards,
// otherwise errno says why.
bool MakeFolders(const std::string &folder, mode_t mode);
