#pragma once
// Runs a program directly (never through a shell) for fixtures: sox, ffmpeg, flac, lame...
#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;  // the exit code; 128 + signal when killed; -1 when it could not start
  std::string output; // standard output and standard error together
};

// argv[0] is looked up in PATH when it holds no '/'. workDir empty: the current folder.
ProgramResult RunProgram(const std::vector<std::string> &argv, const std::string &workDir = {});

// Full path of a program found in PATH, empty when none.
std::string FindProgram(const std::string &name);
