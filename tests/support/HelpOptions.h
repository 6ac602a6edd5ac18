#pragma once
// The options a program's --help lists, for the tests that keep its other descriptions
// (the bash completion, the manual page) in step with it.
#include <set>
#include <string>

// Every "-x" and "--long-name" that begins a word of the text, or follows a comma.
std::set<std::string> HelpOptions(const std::string &helpText);
