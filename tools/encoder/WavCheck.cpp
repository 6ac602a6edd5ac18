#include "tools/encoder/WavCheck.h"

#include "base/WavLayout.h"
#include "base/WavProblem.h"
#include "tools/common/RegularFile.h"
#include "tools/common/ToolError.h"

#include <fstream>

WavSpan CheckWavComplete(const std::string &path) {
  RequireRegularFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {}; // the decoder reports unreadable files in its own words
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = uint64_t(in.tellg());
  const WavLayout layout = ReadWavLayout(in, fileSize);
  if (layout.Form == WavForm::None)
    return {};
  // What a verify run asks of each decoded file too.
  if (const std::string problem = WavProblem(in, layout); !problem.empty())
    throw ToolError("\"" + path + "\" " + problem + "; nothing was written");
  WavSpan span;
  span.ToFileEnd = layout.ToFileEnd;
  // A partial frame at the end is dropped, as other readers do.
  const bool pcm = layout.FormatTag == WavFormatPcm || layout.FormatTag == WavFormatFloat;
  if (pcm && layout.BlockAlign > 0)
    span.Frames = layout.AudioBytes / layout.BlockAlign;
  return span;
}
