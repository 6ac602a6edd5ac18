#pragma once
#include <string>

// What a tool shows on its terminal: plain rows, and at most one progress row that is
// rewritten in place with a carriage return, so the screen keeps a single current figure.
class ConsoleRows {
public:
  void Row(const std::string &text);
  void Progress(const std::string &text);
  // Ends the progress row so that later rows start below it.
  void EndProgress();
  void Error(const std::string &text);

private:
  size_t progressWidth_ = 0;
  bool inProgress_ = false;
};
