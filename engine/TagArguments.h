#pragma once
// The tagger's arguments fitted into one program start. Linux refuses to start a program
// with any one argument over MAX_ARG_STRLEN, or with arguments and environment together over
// its share of the stack, and then not one tag or chapter would arrive: a -meta: value too
// long for that is cut, the longest ones first, at a UTF-8 character boundary.
#include <cstddef>
#include <string>
#include <vector>

// One value cut: the argument's index and its value's length in bytes before and after.
struct TCutValue {
  std::size_t Argument = 0;
  std::size_t From = 0;
  std::size_t To = 0;
};

// The longest argument a program start takes, its NUL not counted.
constexpr std::size_t MaxArgumentBytes = 128 * 1024 - 1;

// Bytes the arguments of a program started now may take, each counted with its NUL and its
// pointer: the system's limit less this process's environment and a margin for what the
// runner adds to it.
std::size_t ArgumentRoom();

// Cuts -meta:Key=Value values of Args until each argument is within MaxArgumentBytes and all
// of them within Room; when even empty values would not fit, only the first step is done.
std::vector<TCutValue> FitArguments(std::vector<std::string> &Args, std::size_t Room);
