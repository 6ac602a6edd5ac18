#pragma once
#include <string>

// FFmpeg reads a WAV file that was cut short up to its end without a word, so a damaged
// file would go into the output silently. This compares the data chunk's declared size
// with what the file holds; throws ToolError when the audio is cut off. Files that are
// not RIFF WAV, and streamed WAVs that declare no size, pass.
void CheckWavComplete(const std::string &path);
