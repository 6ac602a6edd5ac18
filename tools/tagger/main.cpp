// neroAacTag.exe: FILE -chapter:N -meta:Key=Value ... writes tags and chapter titles.
#include "tools/common/ConsoleRows.h"
#include "tools/common/ToolError.h"
#include "tools/tagger/Mp4Retagger.h"
#include "tools/tagger/TagRequest.h"

#include <exception>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    ConsoleRows console;
    try {
        Mp4Retagger tagger(TagRequest::Parse({argv + 1, argv + argc}), console);
        tagger.Run();
        return 0;
    } catch (const ToolError& e) {
        console.Error(e.what());
    } catch (const std::exception& e) {
        console.Error(std::string("unexpected failure: ") + e.what());
    }
    return 1;
}
