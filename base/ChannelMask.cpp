#include "base/ChannelMask.h"

#include <array>
#include <bit>

namespace {

constexpr std::array<const char *, 18> Positions{"FL",  "FR",  "FC",  "LFE", "BL",  "BR",
                                                 "FLC", "FRC", "BC",  "SL",  "SR",  "TC",
                                                 "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

constexpr std::uint64_t FL = 1 << 0, FR = 1 << 1, FC = 1 << 2, LFE = 1 << 3, BL = 1 << 4,
                        BR = 1 << 5, BC = 1 << 8, SL = 1 << 9, SR = 1 << 10;

// FFmpeg's AAC encoder (5.1) on each layout, read back by its own decoder and by mediainfo:
// these keep every channel in its place. Left out: the 8-channel configuration puts a 7.1
// file's side pair at the front (as 7.1(wide) has it); the program configurations FFmpeg
// writes for 4.1, 6.1, 6.0(front), 7.0(front) and the wide 7.1 layouts give the LFE channel
// or the front pairs other places.
struct Carried {
  std::uint64_t Mask;
  std::uint64_t As;
};
constexpr std::array<Carried, 17> CarriedLayouts{{
    {FC, FC},                                                             // mono
    {FL | FR, FL | FR},                                                   // stereo
    {FL | FR | LFE, FL | FR | LFE},                                       // 2.1
    {FL | FR | FC, FL | FR | FC},                                         // 3.0
    {FL | FR | BC, FL | FR | BC},                                         // 3.0(back)
    {FL | FR | FC | LFE, FL | FR | FC | LFE},                             // 3.1
    {FL | FR | FC | BC, FL | FR | FC | BC},                               // 4.0
    {FL | FR | BL | BR, FL | FR | BL | BR},                               // quad
    {FL | FR | SL | SR, FL | FR | SL | SR},                               // quad(side)
    {FL | FR | FC | BL | BR, FL | FR | FC | BL | BR},                     // 5.0
    {FL | FR | FC | SL | SR, FL | FR | FC | SL | SR},                     // 5.0(side)
    {FL | FR | FC | LFE | BL | BR, FL | FR | FC | LFE | BL | BR},         // 5.1
    {FL | FR | FC | LFE | SL | SR, FL | FR | FC | LFE | BL | BR},         // 5.1(side), as 5.1
    {FL | FR | FC | BC | SL | SR, FL | FR | FC | BC | SL | SR},           // 6.0
    {FL | FR | FC | BL | BR | BC, FL | FR | FC | BL | BR | BC},           // hexagonal
    {FL | FR | FC | BL | BR | SL | SR, FL | FR | FC | BL | BR | SL | SR}, // 7.0
    {FL | FR | FC | BL | BR | BC | SL | SR, FL | FR | FC | BL | BR | BC | SL | SR}, // octagonal
}};

} // namespace

std::uint64_t ChannelMaskOf(int channels, std::uint64_t declared) {
  if (channels == 1)
    return FC;
  if (channels == 2)
    return FL | FR;
  if (declared != 0 && std::popcount(declared) == channels)
    return declared;
  if (channels > 2 && channels <= int(Positions.size()))
    return (std::uint64_t(1) << channels) - 1;
  return 0;
}

std::uint64_t CarriedChannelMask(std::uint64_t mask) {
  for (const Carried &layout : CarriedLayouts)
    if (layout.Mask == mask)
      return layout.As;
  return 0;
}

std::string ChannelLayoutProblem(std::uint64_t mask, int channels) {
  if (channels <= 0)
    return "has no channels";
  if (CarriedChannelMask(mask) != 0)
    return "";
  return "has " + DescribeChannels(mask, channels) +
         ", a layout AAC cannot carry with every channel in its place (it carries mono, "
         "stereo, 2.1, 3.0, 3.0(back), 3.1, 4.0, quad, quad(side), 5.0, 5.0(side), 5.1, "
         "5.1(side), 6.0, hexagonal, 7.0 and octagonal)";
}

std::string DescribeChannels(std::uint64_t mask, int channels) {
  std::string text = std::to_string(channels) + (channels == 1 ? " channel" : " channels");
  if (mask == 0 || std::popcount(mask) != channels)
    return text;
  std::string spelled;
  for (std::size_t bit = 0; bit < 64; ++bit)
    if (mask >> bit & 1)
      spelled += (spelled.empty() ? "" : "+") +
                 (bit < Positions.size() ? std::string(Positions[bit]) : "#" + std::to_string(bit));
  return text + " (" + spelled + ")";
}
