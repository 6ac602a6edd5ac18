/*
 * Reduces a declared layout to a mask, then maps that to the encoder's.
 */
#include "tools/encoder/ChannelLayout.h"

#include "base/ChannelMask.h"
#include "tools/common/ToolError.h"

std::uint64_t InputChannelMask(const AVChannelLayout &declared) {
  // `u.mask` names all the channels only in native order; other orders pass 0, for none named.
  const bool named = declared.order == AV_CHANNEL_ORDER_NATIVE;
  return ChannelMaskOf(declared.nb_channels, named ? declared.u.mask : 0);
}

std::uint64_t CarriedChannelMask(std::uint64_t mask, int channels, const std::string &path) {
  if (const std::uint64_t carried = CarriedChannelMask(mask); carried != 0)
    return carried;
  throw ToolError("\"" + path + "\" " + ChannelLayoutProblem(mask, channels) +
                  "; nothing was written");
}
