#pragma once
// One command line split into arguments, so that tools are started directly and never
// through a shell. Inverse of QuoteArgument: a text in double quotes with every inner
// double quote doubled; a quoted part may start inside an argument (-meta:T="a ""b""").
// Backslashes are ordinary characters. An unbalanced quote runs to the end.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandLine(std::string_view commandLine);
std::string QuoteArgument(std::string_view text);

// The one quoting rule, for std::string and QString alike.
template <class Text>
Text QuotedArgument(const Text &text) {
  using TChar = typename Text::value_type;
  const TChar quote = static_cast<TChar>(u'"');
  Text quoted(1, quote);
  for (const TChar c : text) {
    if (c == quote)
      quoted += quote;
    quoted += c;
  }
  quoted += quote;
  return quoted;
}
