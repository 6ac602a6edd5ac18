// mac.exe: IN.ape OUT.wav -d decodes a Monkey's Audio file into a WAV file.
#include "tools/apedecoder/ApeDecoder.h"
#include "tools/common/ConsoleRows.h"
#include "tools/common/ToolError.h"

#include <exception>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    ConsoleRows console;
    try {
        if (argc != 4 || std::string(argv[3]) != "-d")
            throw ToolError("usage: mac.exe IN.ape OUT.wav -d (only decompression is supported)");
        ApeDecoder decoder(argv[1], argv[2], console);
        decoder.Run();
        return 0;
    } catch (const ToolError& e) {
        console.Error(e.what());
    } catch (const std::exception& e) {
        console.Error(std::string("unexpected failure: ") + e.what());
    }
    return 1;
}
