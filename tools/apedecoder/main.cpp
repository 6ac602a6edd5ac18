// mac.exe: IN.ape OUT.wav -d decodes a Monkey's Audio file into a WAV file.
#include "tools/apedecoder/ApeDecoder.h"
#include "tools/common/ToolError.h"
#include "tools/common/ToolMain.h"

#include <string>

int main(int argc, char **argv) {
  return RunTool([&](ConsoleRows &console) {
    if (argc != 4 || std::string(argv[3]) != "-d")
      throw ToolError("usage: mac.exe IN.ape OUT.wav -d (only decompression is supported)");
    ApeDecoder decoder(argv[1], argv[2], console);
    decoder.Run();
  });
}
