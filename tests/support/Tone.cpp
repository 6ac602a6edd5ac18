/*
 * Makes a 440 Hz tone as a WAV file with sox and, for the other formats, hands that WAV to the
 * format's own encoder.
 */
#include "Tone.h"

#include "RunProgram.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

void MakeTone(const std::string &path, double seconds, int rate, int channels) {
  std::string ext = std::filesystem::path(path).extension();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // For another format the WAV is a passing file beside the target, x.flac.src.wav for x.flac,
  // removed after encoding.
  const std::string wav = ext == ".wav" ? path : path + ".src.wav";
  MustRun({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav,
           "synth", std::to_string(seconds), "sine", "440"});
  if (ext == ".flac")
    MustRun({"flac", "-s", "-f", "-0", "-o", path, wav});
  else if (ext == ".mp3")
    MustRun({"lame", "--quiet", "-q", "9", "-b", "128", wav, path});
  else if (ext == ".ape")
    MustRun({"jmac", "c1", wav, path});
  if (wav != path)
    std::filesystem::remove(wav);
}
