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
