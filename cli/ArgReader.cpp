#include "cli/ArgReader.h"

#include <getopt.h>

namespace {

// Why getopt_long refused the long option Arg (as given, with its dashes).
std::string LongOptionError(const std::vector<TOptionSpec> &Specs, const std::string &Arg) {
  const std::size_t equals = Arg.find('=');
  const std::string typed = Arg.substr(2, equals == std::string::npos ? equals : equals - 2);
  std::vector<const TOptionSpec *> matches;
  for (const TOptionSpec &spec : Specs) {
    if (spec.Long == typed)
      return "--" + spec.Long + " takes no value.";
    if (spec.Long.rfind(typed, 0) == 0)
      matches.push_back(&spec);
  }
  if (matches.size() == 1)
    return "--" + matches.front()->Long + " takes no value.";
  if (matches.empty())
    return "Unknown option: --" + typed;
  std::string error = "Ambiguous option: --" + typed + " could be";
  for (const TOptionSpec *spec : matches)
    error += " --" + spec->Long + (spec == matches.back() ? "." : ",");
  return error;
}

} // namespace

TReadArgs ReadArgs(const std::vector<TOptionSpec> &Specs, const std::vector<std::string> &Args) {
  // ':' first: a missing value is told apart from an unknown option.
  std::string shortOptions = ":";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < Specs.size(); ++i) {
    const TOptionSpec &spec = Specs[i];
    if (spec.Short) {
      shortOptions += spec.Short;
      if (spec.TakesValue)
        shortOptions += ':';
    }
    longOptions.push_back({spec.Long.c_str(), spec.TakesValue ? required_argument : no_argument,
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
  const auto specOf = [&](int code) -> const TOptionSpec * {
    if (code >= 256)
      return &Specs[std::size_t(code - 256)];
    for (const TOptionSpec &spec : Specs)
      if (spec.Short == code)
        return &spec;
    return nullptr;
  };
  opterr = 0;
  optind = 0; // a full new start, also for a second reading in one process
  const int argc = int(argv.size()) - 1;
  for (int code; (code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(),
                                     nullptr)) != -1;) {
    if (code == '?' || code == ':') {
      // optopt: the short option, or a long one's code; 0 for a long one not known.
      const TOptionSpec *spec = optopt > 0 ? specOf(optopt) : nullptr;
      if (code == ':' && spec)
        read.Error = "--" + spec->Long + " needs a value.";
      else if (optopt > 0 && optopt < 256)
        read.Error = "Unknown option: -" + std::string(1, char(optopt));
      else
        read.Error = LongOptionError(Specs, optind > 0 && optind <= argc ? argv[optind - 1] : "");
      return read;
    }
    const TOptionSpec *spec = specOf(code);
    TOptionUse use{"--" + spec->Long, {}};
    if (spec->TakesValue)
      use.Value = optarg;
    read.Options.push_back(std::move(use));
  }
  for (int i = optind; i < argc; ++i)
    read.Operands.emplace_back(argv[std::size_t(i)]);
  return read;
}
