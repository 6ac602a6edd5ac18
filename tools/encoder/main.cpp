// neroAacEnc.exe: WAV (or any audio FFmpeg reads) to AAC-LC in MP4, with one chapter per input.
#include "tools/common/ToolMain.h"
#include "tools/encoder/AacEncoder.h"
#include "tools/encoder/EncoderOptions.h"

#include <malloc.h>

namespace {

// Each segment's packets wait in a store of megabytes, grown on its thread and freed on
// another. glibc's sliding threshold takes such blocks into the threads' arenas once the
// first has been freed, and the holes they leave there grow the arenas with the length of
// the audio (25 MB each at 4 hours). Above a fixed threshold every store is a mapping of its
// own, given back when it is freed.
constexpr int MappedFrom = 128 * 1024;

} // namespace

int main(int argc, char **argv) {
  mallopt(M_MMAP_THRESHOLD, MappedFrom);
  return RunTool([&](ConsoleRows &console) {
    AacEncoder encoder(EncoderOptions::Parse({argv + 1, argv + argc}), console);
    encoder.Run();
  });
}
