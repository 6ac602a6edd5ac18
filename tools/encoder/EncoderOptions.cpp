/*
 * Turns the argument list into an EncoderOptions, or throws ToolError at the first argument it
 * can't accept. Parse goes through the list once, left to right, and leaves numbers to helpers
 * that convert the text and check its bounds. Order matters for -from, -to and -remove, which
 * apply to the last -if before them; Inputs, Ranges and Remove grow together, so that one index
 * serves all three. What can be judged only with the whole list read, such as a missing input or
 * output, comes after the loop.
 */
#include "tools/encoder/EncoderOptions.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#include <thread>

namespace {

// Both bounds are included, and the same two go into the message, so a caller states them once.
// `what` completes its sentence, as in "-threads needs a thread count (1 to 256)".
long ParseCount(const std::string &option, const std::string &text, long low, long high,
                const std::string &what) {
  char *end = nullptr;
  // strtol sets errno on overflow but doesn't clear it on success, so a value left by an earlier
  // call would refuse a good number.
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol stops at once on its '\0' and gives 0, which -preroll
  // and -tagroom would accept. For "12k" it stops at the k, so the whole text must be a number.
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
    throw ToolError(option + " needs " + what + " (" + std::to_string(low) + " to " +
                    std::to_string(high) + "), not \"" + text + "\"");
  return value;
}

long ParseBitrate(const std::string &option, const std::string &text) {
  return ParseCount(option, text, 8000, 2000000, "a bit rate in bits per second");
}

double ParseQuality(const std::string &text) {
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod also reads "nan", which compares false with both bounds and would pass them; isfinite
  // stops it.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 1.0)
    throw ToolError("-q needs a quality from 0.0 to 1.0, not \"" + text + "\"");
  return value;
}

int64_t ParseSample(const std::string &option, const std::string &text) {
  // Digits only: a sign, a blank or an exponent is a typing error, not a place.
  errno = 0;
  // No end pointer is needed, as the digit test below refuses what strtoll would stop at, such as
  // "12a"; errno is left to catch numbers too large for 64 bits.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || errno != 0)
    throw ToolError(option + " needs a sample number (a whole number, 0 or more), not \"" + text +
                    "\"");
  return value;
}

// The cores this process may run on, which is fewer than the machine's under an affinity mask.
int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return std::max(1, CPU_COUNT(&set));
  // Reached when the mask can't be read; hardware_concurrency may return 0 for unknown, and at
  // least one thread is needed.
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

std::string EncoderOptions::Usage() {
  return "usage: neroAacEnc.exe [-cbr BITS | -br BITS | -q 0.0-1.0] [-threads N] [-pool FILE] "
         "[-segment SECONDS] [-preroll FRAMES] [-samplerate auto|keep|44100|48000] [-loudness] "
         "[-loudness-blocks FILE] [-tagroom BYTES] -if IN.wav [-from SAMPLE] [-to SAMPLE] "
         "[-remove] [-if IN2.wav ...] [-wait] -of "
         "OUT.m4a|.m4b|.m4r|.mp4 (-from and -to take the samples [FROM, TO) of the -if before "
         "them, counted per channel at its rate; FROM 0 and TO its end unless given; -samplerate "
         "auto "
         "encodes a rate above 48000 Hz at 48000, or at 44100 where it is a multiple of it; "
         "-loudness "
         "shows the EBU R128 loudness, ReplayGain 2.0 gain and peak of what is encoded; "
         "-loudness-blocks does so and writes its peak and 400 ms gating blocks' energies to "
         "FILE; -tagroom keeps room for that many bytes of tags more, a cover's, for the tagger "
         "to write in place; with -threads above 1 the input is cut into segments, each encoded "
         "after -preroll FRAMES before it: SECONDS long under -segment, else as long as the "
         "threads' balance allows; -pool adds threads while the cores of FILE, one a byte, are "
         "free, each taking over half of a segment at work; -remove removes the -if before it once "
         "it is encoded; -wait "
         "waits for each input, when its turn comes, until it is renamed into place, or until "
         "IN.wav.skip says it will not come)";
}

EncoderOptions EncoderOptions::Parse(const std::vector<std::string> &args) {
  EncoderOptions options;
  bool rateGiven = false;
  bool fromGiven = false, toGiven = false; // for the last -if
  // Checks the last input's range once nothing more can be said of it, since -from and -to may
  // come in either order. Equal ends are refused too: -from 100 -to 100 is [100, 100), which holds
  // nothing.
  auto closeRange = [&] {
    if (options.Inputs.empty() || !toGiven)
      return;
    const SampleRange &range = options.Ranges.back();
    if (range.To <= range.From)
      throw ToolError("-to " + std::to_string(range.To) + " of input " +
                      std::to_string(options.Inputs.size()) + " \"" + options.Inputs.back() +
                      "\" is not after " +
                      (fromGiven ? "its -from " + std::to_string(range.From) : "its first sample") +
                      ": the range [FROM, TO) would hold no samples");
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // Moves `i` onto the value, so the loop's own step then passes it; call it once for each
    // option. `arg` still refers to the option itself, so messages name that and not the value.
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
      options.Rate = Rate::Constant;
      options.BitsPerSecond = ParseBitrate(arg, value());
    } else if (arg == "-br") {
      oneRate();
      options.Rate = Rate::Target;
      options.BitsPerSecond = ParseBitrate(arg, value());
    } else if (arg == "-q") {
      oneRate();
      options.Rate = Rate::Quality;
      options.Quality = ParseQuality(value());
    } else if (arg == "-threads") {
      options.Threads = int(ParseCount(arg, value(), 1, 256, "a thread count"));
    } else if (arg == "-pool") {
      options.Pool = value();
    } else if (arg == "-segment") {
      options.SegmentSeconds = double(ParseCount(arg, value(), 1, 3600, "whole seconds"));
    } else if (arg == "-preroll") {
      options.PreRollFrames = int(ParseCount(arg, value(), 0, 10000, "a frame count"));
    } else if (arg == "-samplerate") {
      const std::string &rate = value();
      if (rate == "auto")
        options.SampleRate = SampleRateChoice::Auto;
      else if (rate == "keep")
        options.SampleRate = SampleRateChoice::Keep;
      else if (rate == "44100" || rate == "48000")
        options.SampleRate = SampleRateChoice::Fixed, options.FixedRate = std::stoi(rate);
      else
        throw ToolError("-samplerate takes auto, keep, 44100 or 48000, not \"" + rate + "\"");
    } else if (arg == "-loudness") {
      options.Loudness = true;
    } else if (arg == "-loudness-blocks") {
      options.Loudness = true;
      options.LoudnessBlocks = value();
    } else if (arg == "-tagroom") {
      // As large as the tagger's largest cover.
      options.TagRoom = ParseCount(arg, value(), 0, 16L * 1024 * 1024, "a count of bytes");
    } else if (arg == "-wait") {
      options.Wait = true;
    } else if (arg == "-remove") {
      if (options.Inputs.empty())
        throw ToolError(arg + " must follow the -if it applies to; " + Usage());
      options.Remove.back() = true;
    } else if (arg == "-if") {
      // Must come before the push: the flags and Ranges.back() still describe the previous input
      // here.
      closeRange();
      options.Inputs.push_back(value());
      options.Ranges.emplace_back();
      options.Remove.push_back(false);
      fromGiven = toGiven = false;
    } else if (arg == "-from" || arg == "-to") {
      // Flags tell whether the option came, as the stored value can't: -from 0 is a legal thing to
      // say.
      bool &given = arg == "-from" ? fromGiven : toGiven;
      if (options.Inputs.empty())
        throw ToolError(arg + " must follow the -if it applies to; " + Usage());
      if (given)
        throw ToolError("give only one " + arg + " for input " +
                        std::to_string(options.Inputs.size()) + " \"" + options.Inputs.back() +
                        "\"");
      given = true;
      (arg == "-from" ? options.Ranges.back().From : options.Ranges.back().To) =
          ParseSample(arg, value());
    } else if (arg == "-of") {
      if (!options.Output.empty())
        throw ToolError("give only one -of");
      options.Output = value();
    } else {
      throw ToolError("unknown argument \"" + arg + "\"; " + Usage());
    }
  }
  // No further -if follows to set off the check of the last input's range.
  closeRange();
  // 0 can only mean that -threads was absent, as its lower bound is 1.
  if (options.Threads == 0)
    options.Threads = UsableCores();
  if (options.Inputs.empty())
    throw ToolError("no input given (-if); " + Usage());
  if (options.Output.empty())
    throw ToolError("no output given (-of); " + Usage());
  return options;
}
