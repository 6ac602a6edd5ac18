#pragma once
#include "tools/encoder/SampleRange.h"

#include <string>
#include <vector>

// The encoder's command line: one rate option, the threading, the inputs in order, each with
// its range, the output.
struct EncoderOptions {
  enum class Rate { Constant, Target, Quality };
  Rate Rate = Rate::Quality;
  long BitsPerSecond = 0; // -cbr / -br
  double Quality = 0.5;   // -q, 0.0 to 1.0
  int Threads = 0;        // -threads; 1 is the serial encode, 0 until Parse sets the cores
  // -segment: every segment this long; 0 plans them from the input's length and the threads.
  double SegmentSeconds = 0;
  int PreRollFrames = -1; // -preroll, frames encoded before each segment; -1 the default
  // -pool FILE: cores shared with other encoders, taken while they are free (CorePool.h)
  std::string Pool;
  // -samplerate: Auto (above 48 kHz down to 48 or 44.1 kHz), Keep (the input's, where AAC
  // carries it) or the given one.
  enum class SampleRateChoice { Auto, Keep, Fixed };
  SampleRateChoice SampleRate = SampleRateChoice::Auto;
  int FixedRate = 0;
  bool Loudness = false; // -loudness: measure what is encoded and show it
  // -loudness-blocks FILE: -loudness, its gating blocks and peak also written to FILE for an
  // album's measure (base/LoudnessBlocks.h)
  std::string LoudnessBlocks;
  // -tagroom: bytes the tagger will add beyond a few tags (a cover's), kept free for it to
  // write them in place.
  long TagRoom = 0;
  // -wait: inputs after the first may still be in the making; each is waited for when its
  // turn comes, and checked then (tools/encoder/InputArrival.h).
  bool Wait = false;

  std::vector<std::string> Inputs;
  std::vector<SampleRange> Ranges; // one for each input: -from / -to after its -if
  std::vector<bool> Remove;        // one for each input: -remove after its -if, once encoded
  std::string Output;

  // Throws ToolError with a message that names the faulty argument.
  static EncoderOptions Parse(const std::vector<std::string> &args);
  static std::string Usage();
};
