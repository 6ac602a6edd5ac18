#include "tools/encoder/WavCheck.h"

#include "base/WavLayout.h"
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
  if (layout.AudioBytes < 0)
    return {};
  if (layout.MissingBytes > 0)
    throw ToolError("\"" + path + "\" is cut short: its header announces " +
                    std::to_string(layout.AudioBytes) + " bytes of audio, the file holds " +
                    std::to_string(layout.AudioBytes - layout.MissingBytes));
  WavSpan span;
  span.ToFileEnd = layout.ToFileEnd;
  // A partial frame at the end is dropped, as other readers do.
  const bool pcm = layout.FormatTag == WavFormatPcm || layout.FormatTag == WavFormatFloat;
  if (pcm && layout.BlockAlign > 0)
    span.Frames = layout.AudioBytes / layout.BlockAlign;
  return span;
}
