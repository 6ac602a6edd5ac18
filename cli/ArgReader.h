#pragma once
// The arguments read as getopt_long reads them: short options bundled (-qr) or with their
// value attached (-oFILE), long options by any unique prefix (--sep) with their value after
// '=' or as the next argument, options and operands in any order, "--" ending the options.
#include <optional>
#include <string>
#include <vector>

struct TOptionEntry {
  std::string Long; // without its dashes
  char Short = 0;   // 0 for none
  bool TakesValue = false;
};

// One option as given, named by its long name with its dashes ("--output").
struct TOptionUse {
  std::string Name;
  std::optional<std::string> Value;
};

struct TReadArgs {
  std::vector<TOptionUse> Options; // in the order given
  std::vector<std::string> Operands;
  std::string Error; // empty when the arguments read well
};

TReadArgs ReadArgs(const std::vector<TOptionEntry> &Table, const std::vector<std::string> &Args);
