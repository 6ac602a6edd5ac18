#pragma once
#include "tools/tagger/TagRequest.h"

class ConsoleRows;

// Writes a request's tags and chapter titles into an MP4 file by remuxing it: the audio
// packets are copied unchanged, chapter times and gapless information are kept, and the
// file is replaced in one step when the new one is complete.
class Mp4Retagger {
public:
  Mp4Retagger(TagRequest request, ConsoleRows &console);
  void Run();

private:
  TagRequest request_;
  ConsoleRows &console_;
};
