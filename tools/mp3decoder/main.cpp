// lame.exe --decode IN.mp3 OUT.wav decodes an MPEG audio file into a 16-bit WAV file.
#include "tools/common/ToolError.h"
#include "tools/common/ToolMain.h"
#include "tools/mp3decoder/Mp3Decoder.h"

#include <string>

int main(int argc, char **argv) {
  return RunTool([&](ConsoleRows &console) {
    if (argc != 4 || std::string(argv[1]) != "--decode")
      throw ToolError("usage: lame.exe --decode IN.mp3 OUT.wav (only decoding is supported)");
    Mp3Decoder decoder(argv[2], argv[3], console);
    decoder.Run();
  });
}
