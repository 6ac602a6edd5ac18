#pragma once
#include "tools/common/ConsoleRows.h"

#include <functional>

// The body of every tool's main(): quiet FFmpeg, run the work, and turn any failure into a
// message on the console and exit code 1.
int RunTool(const std::function<void(ConsoleRows &)> &work);
