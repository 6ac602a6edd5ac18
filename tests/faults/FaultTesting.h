#pragma once
// Fixtures for the fault tests: vorlix-cli started as a real process with a temporary folder
// of the test's own, its tools found in /proc and broken from outside, and what a broken run
// may leave behind.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Processes.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "Tone.h"

using Args = std::vector<std::string>;

// The built vorlix-cli beside the real tools.
std::string CliPath();

// Size of a file, -1 when it does not exist.
long long SizeOf(const std::string &path);

bool Contains(const std::string &text, const std::string &part);
