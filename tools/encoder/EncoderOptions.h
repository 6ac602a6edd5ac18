#pragma once
#include <string>
#include <vector>

// The encoder's command line: one rate option, the threading, the inputs in order, the
// output.
struct EncoderOptions {
  enum class Rate { Constant, Target, Quality };
  Rate rate = Rate::Quality;
  long bitsPerSecond = 0;     // -cbr / -br
  double quality = 0.5;       // -q, 0.0 to 1.0
  int threads = 0;            // -threads; 1 is the serial encode, 0 until Parse sets the cores
  double segmentSeconds = 60; // -segment, each thread's share of the input at a time
  std::vector<std::string> inputs;
  std::string output;

  // Throws ToolError with a message that names the faulty argument.
  static EncoderOptions Parse(const std::vector<std::string> &args);
  static std::string Usage();
};
