#pragma once
#include <string>
#include <vector>

// The encoder's command line: one rate option, the inputs in order, the output.
struct EncoderOptions {
  enum class Rate { Constant, Target, Quality };
  Rate rate = Rate::Quality;
  long bitsPerSecond = 0; // -cbr / -br
  double quality = 0.5;   // -q, 0.0 to 1.0
  std::vector<std::string> inputs;
  std::string output;

  // Throws ToolError with a message that names the faulty argument.
  static EncoderOptions Parse(const std::vector<std::string> &args);
  static std::string Usage();
};
