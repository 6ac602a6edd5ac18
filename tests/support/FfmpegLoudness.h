#pragma once
// The reference the measured ReplayGain is checked against: FFmpeg's ebur128 filter.
#include <string>
#include <vector>

// ReplayGain 2.0 (-18 LUFS less the integrated loudness) of the audio of paths one after the
// other, by FFmpeg's ebur128 filter; its log is kept in scratch, a file name. 0 when FFmpeg
// gave none (the test fails through MustRun when FFmpeg fails).
double FfmpegReplayGain(const std::vector<std::string> &paths, const std::string &scratch);
