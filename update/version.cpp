/*
 * Looks up version strings in a file's version resource and keeps them in public fields.
 * SetFileName stores the name, then ReadAll refills the fields through GetValue and QueryValue.
 * Failures become marker texts in the fields, so a caller has to tell these from real versions.
 */
#include "update/version.h"

#include "platform/VersionResource.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

std::string RunningProgram() {
  std::error_code error;
  // The error_code overload reports failure without throwing; the empty path then ends as "?.?" in
  // QueryValue.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%.4X", value & 0xFFFFu);
  return text;
}

} // namespace

TVersion::TVersion() { SetFileName(std::string()); }

void TVersion::SetFileName(const std::string &file) {
  // File must be set before ReadAll, since GetValue reads it for each key.
  File = file;
  ReadAll();
}

void TVersion::ReadAll() {
  FileVersion = GetValue("FileVersion");
  Comments = GetValue("Comments");
  CompanyName = GetValue("CompanyName");
  FileDescription = GetValue("FileDescription");
  InternalName = GetValue("InternalName");
  LegalCopyright = GetValue("LegalCopyright");
  LegalTrademarks = GetValue("LegalTrademarks");
  OriginalFilename = GetValue("OriginalFilename");
  PrivateBuild = GetValue("PrivateBuild");
  ProductName = GetValue("ProductName");
  ProductVersion = GetValue("ProductVersion");
  SpecialBuild = GetValue("SpecialBuild");
}

std::string TVersion::GetValue(const std::string &key) const {
  return QueryValue(File.empty() ? RunningProgram() : File, key);
}

std::string TVersion::QueryValue(const std::string &file, const std::string &key) {
  struct stat st;
  // A directory passes stat, so it is ruled out separately and gets the same marker as a missing
  // file.
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return "?.?";
  const TVersionBlock block = ReadVersionBlock(file);
  if (block.empty())
    return "0.0";
  const std::optional<std::uint32_t> translation = FirstTranslation(block);
  if (!translation)
    return "!.!";
  // The string table is named by the low 16 bits first, then the high ones, each as four hex
  // digits: 0x04B00409 gives "040904B0".
  const std::string path =
      "\\StringFileInfo\\" + Hex4(*translation & 0xFFFF) + Hex4(*translation >> 16) + "\\" + key;
  const std::optional<std::string> value = QueryVersionString(block, path);
  if (!value || value->empty())
    return "!.!";
  return *value;
}
