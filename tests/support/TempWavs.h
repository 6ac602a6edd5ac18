#pragma once
// The temporary WAV files the program makes while decoding: whatever a test finds of them
// after a run is a leak.
#include <string>
#include <vector>

// Names (not paths) of the entries of folder that start like the program's temporary files
// ("~ÑQ"), hidden or not, sorted.
std::vector<std::string> TempWavs(const std::string &folder);

// The folder a living run keeps its temporary files in, inside folder (the first when there
// are several); empty when there is none.
std::string RunFolderIn(const std::string &folder);

// The hidden name beside an output file that it is made under until it is tagged, shown as
// FOLDER/{work}EXT: WorkOf("out/a.mp4") is "out/{work}.mp4".
std::string WorkOf(const std::string &output);
// The arguments with each such hidden name shown as WorkOf shows it.
std::vector<std::string> ShowWorkNames(std::vector<std::string> args);
