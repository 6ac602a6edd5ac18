#include "cli/ArgReader.h"

#include <getopt.h>

namespace {

// Why getopt_long refused the long option Arg (as given, with its dashes).
std::string LongOptionError(const std::vector<TOptionEntry> &Table, const std::string &Arg) {
  const std::size_t equals = Arg.find('=');
  const std::string typed = Arg.substr(2, equals == std::string::npos ? equals : equals - 2);
  std::vector<const TOptionEntry *> matches;
  for (const TOptionEntry &entry : Table) {
    if (entry.Long == typed)
      return "--" + entry.Long + " takes no value.";
    if (entry.Long.rfind(typed, 0) == 0)
      matches.push_back(&entry);
  }
  if (matches.size() == 1)
    return "--" + matches.front()->Long + " takes no value.";
  if (matches.empty())
    return "Unknown option: --" + typed;
  std::string error = "Ambiguous option: --" + typed + " could be";
  for (const TOptionEntry *entry : matches)
    error += " --" + entry->Long + (entry == matches.back() ? "." : ",");
  return error;
}

} // namespace

TReadArgs ReadArgs(const std::vector<TOptionEntry> &Table, const std::vector<std::string> &Args) {
  // ':' first: a missing value is told apart from an unknown option.
  std::string shortOptions = ":";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < Table.size(); ++i) {
    const TOptionEntry &entry = Table[i];
    if (entry.Short) {
      shortOptions += entry.Short;
      if (entry.TakesValue)
        shortOptions += ':';
    }
    longOptions.push_back({entry.Long.c_str(), entry.TakesValue ? required_argument : no_argument,
                           nullptr, int(256 + i)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders its argv; it gets copies, so Args stays as given.
  std::vector<std::string> copies = Args;
  copies.insert(copies.begin(), "vorlix-cli");
  std::vector<char *> argv;
  for (std::string &arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  TReadArgs read;
  const auto entryOf = [&](int code) -> const TOptionEntry * {
    if (code >= 256)
      return &Table[std::size_t(code - 256)];
    for (const TOptionEntry &entry : Table)
      if (entry.Short == code)
        return &entry;
    return nullptr;
  };
  opterr = 0;
  optind = 0; // a full new start, also for a second reading in one process
  const int argc = int(argv.size()) - 1;
  for (int code; (code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(),
                                     nullptr)) != -1;) {
    if (code == '?' || code == ':') {
      // optopt: the short option, or a long one's code; 0 for a long one not known.
      const TOptionEntry *entry = optopt > 0 ? entryOf(optopt) : nullptr;
      if (code == ':' && entry)
        read.Error = "--" + entry->Long + " needs a value.";
      else if (optopt > 0 && optopt < 256)
        read.Error = "Unknown option: -" + std::string(1, char(optopt));
      else
        read.Error = LongOptionError(Table, optind > 0 && optind <= argc ? argv[optind - 1] : "");
      return read;
    }
    const TOptionEntry *entry = entryOf(code);
    TOptionUse use{"--" + entry->Long, {}};
    if (entry->TakesValue)
      use.Value = optarg;
    read.Options.push_back(std::move(use));
  }
  for (int i = optind; i < argc; ++i)
    read.Operands.emplace_back(argv[std::size_t(i)]);
  return read;
}
