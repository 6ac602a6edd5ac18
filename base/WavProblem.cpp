/*
 * Turns a parsed WAV layout into the first reason the file can't be used, or an empty string. The
 * checks run from the headers inward, and each one relies on those before it: the sample scan
 * divides by the sample width and the byte rate, which the earlier checks have shown to be
 * non-zero. Only floating-point audio has its samples read, through the same stream that gave the
 * layout. The path version first rules out what is not a regular file, then parses and checks over
 * one open stream.
 */
#include "base/WavProblem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "base/ChannelMask.h"
#include "base/LittleEndian.h"

namespace {

std::string FormatName(std::uint16_t tag) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", unsigned(tag));
  const char *name = tag == 0x0002   ? " (Microsoft ADPCM)"
                     : tag == 0x0006 ? " (A-law)"
                     : tag == 0x0007 ? " (mu-law)"
                     : tag == 0x0011 ? " (IMA ADPCM)"
                     : tag == 0x0031 ? " (GSM 6.10)"
                     : tag == 0x0050 ? " (MPEG audio)"
                     : tag == 0x0055 ? " (MP3)"
                                     : "";
  return std::string(hex) + name;
}

// The place of the first sample that is not a number, in seconds; a negative figure when
// every one is.
double FirstNonFinite(std::istream &in, const WavLayout &layout, std::uint64_t bytes) {
  // Only 4 or 8 here, since WavProblem lets through just 32-bit and 64-bit floats.
  const unsigned width = layout.BitsPerSample / 8;
  // Widened before multiplying, as the product of a 32-bit rate and a 16-bit alignment can pass 32
  // bits.
  const std::uint64_t perSecond = std::uint64_t(layout.SampleRate) * layout.BlockAlign;
  std::vector<std::uint8_t> block(std::size_t(1) << 16);
  // Blocks hold whole samples, so none straddles two reads.
  block.resize(block.size() / width * width);
  // Reading the headers may have run into the end of the file, and seekg does nothing while the
  // fail bit is set.
  in.clear();
  in.seekg(std::streamoff(layout.DataOffset));
  for (std::uint64_t done = 0; done < bytes && in;) {
    const auto want = std::size_t(std::min<std::uint64_t>(block.size(), bytes - done));
    in.read(reinterpret_cast<char *>(block.data()), std::streamsize(want));
    const auto got = std::size_t(in.gcount()) / width * width;
    for (std::size_t i = 0; i < got; i += width) {
      double value;
      if (width == 4) {
        const std::uint32_t bits = ReadLe32(&block[i]);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        value = f;
      } else {
        const std::uint64_t bits = ReadLe64(&block[i]);
        std::memcpy(&value, &bits, sizeof value);
      }
      // The time is that of the whole frame: in 8000 Hz stereo 32-bit audio, a bad sample at byte
      // 64004 rounds down to 64000, and 64000 / 64000 gives 1.000 seconds.
      if (!std::isfinite(value))
        return double((done + i) / layout.BlockAlign * layout.BlockAlign) / double(perSecond);
    }
    // Less than one whole sample came, so another pass would gain nothing.
    if (got == 0)
      break;
    done += got;
  }
  return -1;
}

} // namespace

std::string WavProblem(std::istream &in, const WavLayout &layout) {
  if (layout.Form == WavForm::None)
    return "is no WAV file";
  if (!layout.HasFormat)
    return "has no format chunk";
  if (layout.SampleRate == 0)
    return "has a sample rate of 0";
  if (layout.Channels == 0)
    return "has no channels";
  const bool pcm = layout.FormatTag == WavFormatPcm, real = layout.FormatTag == WavFormatFloat;
  if (!pcm && !real)
    return "holds audio in the format " + FormatName(layout.FormatTag) +
           ", not PCM or floating-point samples";
  const unsigned bits = layout.BitsPerSample;
  if (pcm ? bits == 0 || bits > 32 : bits != 32 && bits != 64)
    return "holds " + std::to_string(bits) + "-bit " + (pcm ? "PCM" : "floating-point") +
           " samples, which are not read";
  // Rounded up to whole bytes: 12-bit samples take 2, 24-bit ones 3.
  const unsigned bytes = (bits + 7) / 8;
  if (layout.BlockAlign != layout.Channels * bytes)
    return "gives a block alignment of " + std::to_string(layout.BlockAlign) + " bytes, where " +
           std::to_string(layout.Channels) + " channels of " + std::to_string(bytes) +
           "-byte samples take " + std::to_string(layout.Channels * bytes);
  if (std::string layoutProblem =
          ChannelLayoutProblem(ChannelMaskOf(layout.Channels, layout.ChannelMask), layout.Channels);
      !layoutProblem.empty())
    return layoutProblem;
  if (layout.AudioBytes < 0)
    return "has no data chunk";
  // Less than one frame counts as empty, so 3 bytes of 16-bit stereo are refused here.
  if (layout.AudioBytes < layout.BlockAlign)
    return "holds no samples";
  if (layout.MissingBytes > 0)
    return "is cut short: " + std::to_string(layout.AudioBytes - layout.MissingBytes) + " of " +
           std::to_string(layout.AudioBytes) + " data bytes";
  if (real) {
    char at[32];
    if (const double seconds = FirstNonFinite(in, layout, std::uint64_t(layout.AudioBytes));
        seconds >= 0) {
      std::snprintf(at, sizeof at, "%.3f", seconds);
      return std::string("holds a sample that is not a number (NaN or infinity) at ") + at +
             " seconds: the file is damaged";
    }
  }
  return "";
}

std::string WavFileProblem(const std::string &path) {
  // Opening a named pipe would wait for a writer for ever.
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes.
  if (::stat(path.c_str(), &st) != 0)
    return "can't be read";
  if (!S_ISREG(st.st_mode))
    return "is not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "can't be read";
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which would become a huge size once unsigned; it is raised to 0
  // first.
  const auto size = std::uint64_t(std::max<std::streamoff>(in.tellg(), 0));
  const WavLayout layout = ReadWavLayout(in, size);
  return WavProblem(in, layout);
}
