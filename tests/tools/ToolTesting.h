#pragma once
// Fixtures and checks shared by the codec tool tests: real audio made by sox/ffmpeg/jmac,
// and the tools' results read back by ffprobe and mediainfo.
#include <QJsonObject>
#include <csignal>
#include <functional>
#include <sys/types.h>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

// A sine WAV of exactly `samples` samples, 16-bit unless `extra` (sox output options such
// as "-b", "24", put before the output name) says otherwise.
void MakeWav(const std::string &path, int rate, int channels, int64_t samples,
             const std::vector<std::string> &extra = {});

// ffprobe's JSON for the given -show_* sections.
QJsonObject Probe(const std::string &path);
int64_t AudioDurationTs(const QJsonObject &probe);
std::string FormatTag(const QJsonObject &probe, const std::string &key);
std::vector<double> ChapterStartsSeconds(const QJsonObject &probe);
std::vector<std::string> ChapterTitles(const QJsonObject &probe);
// An MP4's iTunes tags by atom name ("©nam", "aART", "trkn" as "3/12"), several values one a
// line, "covr" the first picture's bytes and "covr.format" "jpeg" or "png"; freeform atoms
// left out. Read by mutagen (empty when the system's python has none), by TagLib.
using Mp4Tags = std::map<std::string, std::string>;
bool HaveMutagen();
// An MP4's freeform items (----:com.apple.iTunes:NAME) by NAME, as mutagen (empty when the
// system's python has none) and TagLib read them.
Mp4Tags MutagenFreeform(const std::string &path);
Mp4Tags TagLibFreeform(const std::string &path);
// The sample count of the gapless info (iTunSMPB) as TagLib reads it; -1 when there is none.
int64_t TagLibGaplessSamples(const std::string &path);
Mp4Tags MutagenTags(const std::string &path);
Mp4Tags TagLibTags(const std::string &path);
// The cover as exiftool extracts it; empty when there is none or no exiftool.
std::string ExiftoolCover(const std::string &path);
// Lines of mediainfo's text report.
std::vector<std::string> MediaInfoLines(const std::string &path);
// The decoded audio as interleaved float stereo.
std::vector<float> Decoded(const std::string &path);
// The compressed audio packets, for bit-for-bit comparisons.
std::string AudioPackets(const std::string &path);
// What `ffmpeg -v error -i FILE -f null -` says (empty when the file decodes cleanly).
ProgramResult DecodeCheck(const std::string &path);

// Starts a tool, waits until ready(its process id, all it wrote so far) holds, then calls
// `act` with its process id and waits for its end; all it wrote is the output. Exit code -1
// (and a failure naming what was `awaited`) when ready never held.
ProgramResult ActWhen(const std::vector<std::string> &argv,
                      const std::function<bool(pid_t, const std::string &)> &ready,
                      const std::function<void(pid_t)> &act, const std::string &awaited);
// ActWhen, ready once its output holds `marker`.
ProgramResult ActWhenSeen(const std::vector<std::string> &argv, const std::string &marker,
                          const std::function<void(pid_t)> &act);
// ActWhen sending `sig` once the tool holds a file in folder open for writing: its output,
// which our tools keep without a name until it is whole.
ProgramResult InterruptWhenWriting(const std::vector<std::string> &argv, const std::string &folder,
                                   int sig);
