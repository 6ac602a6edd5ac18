#pragma once
#include "tools/common/AvHandles.h"

#include <cstdint>

// What every AAC encoder of one run is opened with: the serial encoder and each segment's
// own encoder must agree, or the spliced stream would not be one stream.
struct AacSettings {
  int SampleRate = 0;
  int Channels = 0;
  std::uint64_t ChannelMask =
      0;                // the speaker layout of the channels (tools/encoder/ChannelLayout.h)
  bool Quality = false; // variable bit rate at GlobalQuality, else BitRate
  int GlobalQuality = 0;
  long BitRate = 0;

  // An opened encoder; throws ToolError when FFmpeg refuses.
  av::CodecContext Open() const;
};
