#pragma once
#include <cstdint>
#include <string>

// What a WAV file's header promises of its audio, measured against what the file holds.
struct WavSpan {
  // The header's size cannot count the audio (lame's 2 GiB cap, a streamed size, a plain
  // RIFF file past 4 GiB): the audio runs to the end of the file.
  bool ToFileEnd = false;
  // The whole frames the file must deliver; -1 where that is not known (not a PCM WAV).
  int64_t Frames = -1;
};

// FFmpeg reads a WAV file that was cut short up to its end without a word, so a damaged
// file would go into the output silently. This puts a WAV file (in any form: RIFF, RF64 and
// BW64, Wave64) through the check a verify run makes (base/WavProblem.h), which compares the
// data chunk's declared size with what the file holds among other things; throws ToolError
// when it fails, and for anything that is not a regular file (a pipe or a device would never
// end). Files that are not WAV pass with an unknown span.
WavSpan CheckWavComplete(const std::string &path);
