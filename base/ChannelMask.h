#pragma once
// Speaker layouts as channel masks (bit 0 FL, 1 FR, 2 FC, 3 LFE, 4 BL, 5 BR, 6 FLC, 7 FRC,
// 8 BC, 9 SL, 10 SR, 11 TC, ...: the order of WAVE_FORMAT_EXTENSIBLE, and of FFmpeg's
// native layouts), and which of them the AAC encoder carries with every channel in its
// place and no full-range channel in a low-frequency (LFE) element.
#include <cstdint>
#include <string>

// The layout of `channels` channels whose file declares `declared` (0: none): mono for one
// and stereo for two, whatever positions a file gives them; else the declared mask where it
// counts the channels, or the WAVEFORMATEX default, the first positions of the mask's order.
// 0 where no mask can say (more channels than positions).
std::uint64_t ChannelMaskOf(int channels, std::uint64_t declared);

// The layout the encoder is opened with for `mask`: the same channels in the same order
// (AAC's surround pair holds a side pair as well as a back one); 0 when AAC can't carry it so.
std::uint64_t CarriedChannelMask(std::uint64_t mask);

// Why `mask` of `channels` channels does not convert, empty when it does.
std::string ChannelLayoutProblem(std::uint64_t mask, int channels);

// "3 channels (FL+FR+FC)"; "19 channels" where no mask says.
std::string DescribeChannels(std::uint64_t mask, int channels);
