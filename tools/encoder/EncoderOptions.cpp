#include "tools/encoder/EncoderOptions.h"

#include "tools/common/ToolError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

long ParseBitrate(const std::string &option, const std::string &text) {
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 8000 || value > 2000000)
    throw ToolError(option + " needs a bit rate in bits per second (8000 to 2000000), not \"" +
                    text + "\"");
  return value;
}

double ParseQuality(const std::string &text) {
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 1.0)
    throw ToolError("-q needs a quality from 0.0 to 1.0, not \"" + text + "\"");
  return value;
}

} // namespace

std::string EncoderOptions::Usage() {
  return "usage: neroAacEnc.exe [-cbr BITS | -br BITS | -q 0.0-1.0] -if IN.wav [-if IN2.wav ...] "
         "-of OUT.m4a|.m4b|.m4r|.mp4";
}

EncoderOptions EncoderOptions::Parse(const std::vector<std::string> &args) {
  EncoderOptions options;
  bool rateGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    auto value = [&]() -> const std::string & {
      if (i + 1 >= args.size())
        throw ToolError(arg + " needs a value; " + Usage());
      return args[++i];
    };
    auto oneRate = [&] {
      if (rateGiven)
        throw ToolError("give only one of -cbr, -br and -q");
      rateGiven = true;
    };
    if (arg == "-cbr") {
      oneRate();
      options.rate = Rate::Constant;
      options.bitsPerSecond = ParseBitrate(arg, value());
    } else if (arg == "-br") {
      oneRate();
      options.rate = Rate::Target;
      options.bitsPerSecond = ParseBitrate(arg, value());
    } else if (arg == "-q") {
      oneRate();
      options.rate = Rate::Quality;
      options.quality = ParseQuality(value());
    } else if (arg == "-if") {
      options.inputs.push_back(value());
    } else if (arg == "-of") {
      if (!options.output.empty())
        throw ToolError("give only one -of");
      options.output = value();
    } else {
      throw ToolError("unknown argument \"" + arg + "\"; " + Usage());
    }
  }
  if (options.inputs.empty())
    throw ToolError("no input given (-if); " + Usage());
  if (options.output.empty())
    throw ToolError("no output given (-of); " + Usage());
  return options;
}
