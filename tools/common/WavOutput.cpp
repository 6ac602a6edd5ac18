/*
 * Checks the target path, then lets a WAV writer fill an atomic file that Commit puts in place.
 */
#include "tools/common/WavOutput.h"

#include "tools/common/ToolError.h"

#include <sys/stat.h>

// replace_ is declared first, so path is checked before file_ moves it away.
WavOutput::WavOutput(std::string path, int sampleRate, int channels, int bitsPerSample)
    : replace_(PlaceholderExists(path)),
      file_(std::move(path)),
      wav_(file_.Fd(), sampleRate, channels, bitsPerSample) {}

bool WavOutput::PlaceholderExists(const std::string &path) {
  struct stat info;
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && (!S_ISREG(info.st_mode) || info.st_size > 0))
    throw ToolError("\"" + path + "\" exists and is not empty; it is not replaced");
  return exists;
}

void WavOutput::Commit() {
  // Rewrites the header with the real sizes, so it must precede either commit.
  wav_.Finish();
  // A temporary file for the next step: no need to force it to disk.
  if (replace_)
    file_.CommitReplace(false);
  else
    file_.CommitNew(false);
}
