#pragma once
// Real audio for fixtures, made by the tools of the field in the test's own folder.
#include <string>

// A 16-bit sine tone of the given length, in the format of the path's extension: .wav by
// sox, .flac by flac, .mp3 by lame, .ape by jmac. The test fails when a maker fails.
void MakeTone(const std::string &path, double seconds, int rate = 44100, int channels = 2);
