// neroAacEnc.exe: WAV (or any audio FFmpeg reads) to AAC-LC in MP4, with one chapter per input.
#include "tools/common/ConsoleRows.h"
#include "tools/common/ToolError.h"
#include "tools/encoder/AacEncoder.h"
#include "tools/encoder/EncoderOptions.h"

#include <exception>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    ConsoleRows console;
    try {
        AacEncoder encoder(EncoderOptions::Parse({argv + 1, argv + argc}), console);
        encoder.Run();
        return 0;
    } catch (const ToolError& e) {
        console.Error(e.what());
    } catch (const std::exception& e) {
        console.Error(std::string("unexpected failure: ") + e.what());
    }
    return 1;
}
