#pragma once
// The speaker layout of an input's channels as FFmpeg declares it, and the one the AAC
// encoder is opened with to carry them (base/ChannelMask.h decides which it carries).
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
}

// The channel mask of an input whose decoder declared `declared`: a WAVE_FORMAT_EXTENSIBLE
// mask, FLAC's channel assignment as the flac tool writes it, or where the file names none
// the WAVEFORMATEX default (ChannelMaskOf).
std::uint64_t InputChannelMask(const AVChannelLayout &declared);

// The mask the encoder is opened with for `mask`, the same channels in the same order;
// throws ToolError, naming `path`, for a layout AAC can't carry so.
std::uint64_t CarriedChannelMask(std::uint64_t mask, int channels, const std::string &path);
