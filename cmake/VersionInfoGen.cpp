// Build-time generator: writes a C++ file holding a version block in the version section.
//   vorlix_versiongen OUT.cpp FILEVERSION PRODUCTVERSION Key=Value...
// The string values go into the table in the order given.
#include "base/AtomicFile.h"
#include "base/FileError.h"
#include "platform/VersionBuilder.h"
#include "platform/VersionResource.h"

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Fills the parts from the left, so "1.2" gives 1, 2, 0, 0, and a fifth part is never read. An
// empty or non-numeric part makes stoul throw, which main turns into the message and exit code 2.
std::array<std::uint16_t, 4> Numbers(const std::string &version) {
  std::array<std::uint16_t, 4> parts{};
  std::istringstream in(version);
  std::string part;
  for (std::size_t i = 0; i < parts.size() && std::getline(in, part, '.'); ++i)
    parts[i] = static_cast<std::uint16_t>(std::stoul(part));
  return parts;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::cerr << "usage: vorlix_versiongen OUT.cpp FILEVERSION PRODUCTVERSION Key=Value...\n";
    return 2;
  }
  TVersionInfo info;
  try {
    info.FileVersion = Numbers(argv[2]);
    info.ProductVersion = Numbers(argv[3]);
  } catch (const std::exception &) {
    std::cerr << "vorlix_versiongen: a version is four numbers separated by dots\n";
    return 2;
  }
  for (int i = 4; i < argc; ++i) {
    const std::string pair = argv[i];
    const std::size_t eq = pair.find('=');
    // Only the first '=' splits: "A=b=c" gives key A with value "b=c". An empty value is accepted,
    // an empty key is not.
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "vorlix_versiongen: expected Key=Value, got " << pair << "\n";
      return 2;
    }
    info.Strings.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  const TVersionBlock block = BuildVersionBlock(info);
  // 65535 is the most a 16-bit length can hold. Like the argument checks, this comes before
  // OUT.cpp is touched, so a refused call leaves an earlier file as it was.
  if (block.size() > 0xFFFF) {
    std::cerr << "vorlix_versiongen: the version texts are too long\n";
    return 2;
  }

  std::ostringstream out;
  out << "// Generated at build time: the version block of this program.\n"
      << "__attribute__((section(\"" << VersionSectionName << "\"), used, aligned(4)))\n"
      << "static const unsigned char versionBlock[" << block.size() << "] = {";
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Starts a new row at every sixteenth byte. Without the cast the stream would print each byte
    // as a character instead of its number.
    out << (i % 16 ? " " : "\n  ") << static_cast<unsigned>(block[i]) << ',';
  }
  out << "\n};\n";

  try {
    ReplaceFileContents(argv[1], out.str());
  } catch (const FileError &e) {
    std::cerr << "vorlix_versiongen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
