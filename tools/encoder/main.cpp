// neroAacEnc.exe: WAV (or any audio FFmpeg reads) to AAC-LC in MP4, with one chapter per input.
#include "tools/common/ToolMain.h"
#include "tools/encoder/AacEncoder.h"
#include "tools/encoder/EncoderOptions.h"

int main(int argc, char **argv) {
  return RunTool([&](ConsoleRows &console) {
    AacEncoder encoder(EncoderOptions::Parse({argv + 1, argv + argc}), console);
    encoder.Run();
  });
}
