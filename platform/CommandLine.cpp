/*
 * Splits a command line in one pass over its characters, keeping one flag for being inside quotes
 * and one for having an argument under way. Quoting goes through the header's template, which
 * doubles the inner quotes that the splitter folds back.
 */
#include "platform/CommandLine.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false; // an empty quoted part ("") still makes an argument
  bool quoted = false;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    if (quoted) {
      if (c != '"') {
        current += c;
      } else if (i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
      inArgument = true;
    } else if (IsBlank(c)) {
      if (inArgument)
        args.push_back(std::move(current));
      // A moved-from string has no definite content, so it is emptied before the next argument.
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument)
    args.push_back(std::move(current));
  return args;
}

std::string QuoteArgument(std::string_view text) { return QuotedArgument(std::string(text)); }
