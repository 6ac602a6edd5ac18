/*
 * Joins all inputs into one stream, so ebur128 measures them as a single programme, then reads the
 * result from the log in scratch.
 */
#include "FfmpegLoudness.h"

#include "RunProgram.h"
#include "TempDir.h"

double FfmpegReplayGain(const std::vector<std::string> &paths, const std::string &scratch) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
  std::string inputs;
  for (size_t i = 0; i < paths.size(); ++i) {
    argv.insert(argv.end(), {"-i", paths[i]});
    inputs += "[" + std::to_string(i) + ":a]";
  }
  argv.insert(
      argv.end(),
      {"-filter_complex",
       inputs + "concat=n=" + std::to_string(paths.size()) +
           ":v=0:a=1,ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=" + scratch,
       "-f", "null", "-"});
  MustRun(argv);
  const std::string text = ReadTextFile(scratch);
  // The integrated value is logged as it develops, so the last one covers all the audio. A value
  // of -23.0 gives -18 + 23 = 5.
  const size_t at = text.rfind("lavfi.r128.I=");
  return at == std::string::npos ? 0.0 : -18.0 - std::stod(text.substr(at + 13));
}
