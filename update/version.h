#pragma once
// Reads the string values of a file's version resource. Values are single-byte (ANSI,
// here UTF-8) texts; a failure leaves a marker instead of the value:
//   "?.?" the file does not exist, "0.0" it has no readable version information,
//   "!.!" the string table has no such value or the value is empty.
#include "platform/Event.h"

#include <string>

class TVersion : public TObject {
public:
  // Reads the running program's executable file at once.
  TVersion();

  // Stores the file (empty: the running program's executable file) and reads all values.
  void SetFileName(const std::string &file);
  // Fills the twelve value fields from the stored file.
  void ReadAll();
  // The value of one key for the stored file, or for the running program when it is empty.
  std::string GetValue(const std::string &key) const;
  // One value of a file's version resource, or a marker text.
  static std::string QueryValue(const std::string &file, const std::string &key);

  std::string FileVersion;
  std::string FileDescription;
  std::string CompanyName;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTrademarks;
  std::string OriginalFilename;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;
  std::string SpecialBuild;
  std::string PrivateBuild;
  std::string File;
};
