#pragma once
// Why a WAV file would not convert: the one check of a conversion (the encoder, on each of
// its WAV inputs) and of a verify run (the job, on each decoded file), so that a verify run
// says what a conversion will do.
#include <istream>
#include <string>

#include "base/WavLayout.h"

// Empty when the file converts; else the reason, to follow the file's name ("is cut short:
// 16 of 8000 data bytes"). Beyond the headers it reads the samples of floating-point audio,
// which must all be numbers. `layout` is the one ReadWavLayout gave for `in`.
std::string WavProblem(std::istream &in, const WavLayout &layout);

// The same for the file at `path`; "can't be read" when it can't be opened.
std::string WavFileProblem(const std::string &path);
