#pragma once
// Fixtures for the fault tests: vorlix-cli started as a real process with a temporary folder
// of the test's own, its tools found in /proc and broken from outside, and what a broken run
// may leave behind.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "RunProgram.h"

using Args = std::vector<std::string>;

// The built vorlix-cli beside the real tools.
std::string CliPath();

// Starts argv (never through a shell) with standard output and error into logFile and the
// given variables replaced or added ("NAME=value") in the environment.
pid_t StartProgram(const Args &argv, const std::string &logFile, const Args &environment);

// Waits for the end of pid up to timeout; the exit code (128 + signal when killed), or -1
// when it did not end in time (it is then killed and reaped, so a hang fails the test only).
int WaitExit(pid_t pid, std::chrono::milliseconds timeout);

// A running child of parent started as a program whose file name is name (the tool's own
// name, "flac.exe", even where that is a link); -1 when there is none.
pid_t FindChild(pid_t parent, const std::string &name);

// The temporary WAV files the program makes (~ÑQ*.TMP) in folder.
std::vector<std::string> TempWavs(const std::string &folder);
// Every entry of folder, hidden ones included.
std::vector<std::string> Entries(const std::string &folder);

// Size of a file, -1 when it does not exist.
long long SizeOf(const std::string &path);

// Runs a fixture maker; the test fails (and the fixture is missing) when it fails.
void MustRun(const Args &argv);
// A generated mono or stereo sine source of the given length, in the format of the path's
// extension (.wav, .flac, .mp3, .ape).
void MakeSource(const std::string &path, int seconds, int channels = 2);

bool Contains(const std::string &text, const std::string &part);
