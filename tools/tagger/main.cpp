// neroAacTag.exe: FILE -chapter:N -meta:Key=Value ... writes tags and chapter titles.
#include "tools/common/ToolMain.h"
#include "tools/tagger/Mp4Retagger.h"
#include "tools/tagger/TagRequest.h"

int main(int argc, char **argv) {
  return RunTool([&](ConsoleRows &console) {
    Mp4Retagger tagger(TagRequest::Parse({argv + 1, argv + argc}), console);
    tagger.Run();
  });
}
