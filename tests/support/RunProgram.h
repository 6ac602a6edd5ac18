#pragma once
// Runs a program directly (never through a shell): fixture makers such as sox, ffmpeg, flac
// and lame to their end, and the programs under test started and watched from outside.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
  int ExitCode = -1;  // the exit code; 128 + signal when killed; -1 when it could not start
  std::string Output; // standard output and standard error together
};

// argv[0] is looked up in PATH when it holds no '/'. workDir empty: the current folder.
ProgramResult RunProgram(const std::vector<std::string> &argv, const std::string &workDir = {});

// Full path of a program found in PATH, empty when none.
std::string FindProgram(const std::string &name);

// Runs a fixture maker; the test fails (and the fixture is missing) when it does not succeed.
void MustRun(const std::vector<std::string> &argv);

// A program of the build, in its bin folder beside the tools it starts.
std::string BuiltProgram(const std::string &name);

// Starts argv with standard output and error into logFile (standard error into errFile
// when one is given) and the given variables replaced or added ("NAME=value") in its
// environment; -1 when it could not start.
pid_t StartProgram(const std::vector<std::string> &argv, const std::string &logFile,
                   const std::vector<std::string> &environment = {},
                   const std::string &errFile = {});

// Waits for the end of pid up to timeout; the exit code (128 + signal when killed), or -1
// when it did not end in time (it is then killed and reaped, so a hang fails the test only).
int WaitExit(pid_t pid, std::chrono::milliseconds timeout);
