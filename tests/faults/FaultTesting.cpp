/*
 * Helpers that find the program under test, measure files and search its output.
 */
#include "FaultTesting.h"

#include <sys/stat.h>

std::string CliPath() { return BuiltProgram("vorlix-cli"); }

long long SizeOf(const std::string &path) {
  struct stat st {};
  // Any stat failure gives -1, so 0 means an existing empty file.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}
