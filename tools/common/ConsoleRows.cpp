/*
 * Prints finished rows and errors on lines of their own, while a progress figure is redrawn in
 * place. inProgress_ marks a progress row still open, which Row and Error end before printing.
 */
#include "tools/common/ConsoleRows.h"

#include <cstdio>

void ConsoleRows::Row(const std::string &text) {
  EndProgress();
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ConsoleRows::Progress(const std::string &text) {
  std::string row = "\r" + text;
  // Blank out what a longer earlier figure left on the row.
  if (text.size() < progressWidth_)
    row.append(progressWidth_ - text.size(), ' ');
  // Excludes the padding: 42 characters after 50 get 8 blanks, and 42 is kept.
  progressWidth_ = text.size();
  inProgress_ = true;
  std::fputs(row.c_str(), stdout);
  std::fflush(stdout);
}

void ConsoleRows::EndProgress() {
  if (!inProgress_)
    return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  inProgress_ = false;
  progressWidth_ = 0;
}

void ConsoleRows::Error(const std::string &text) {
  EndProgress();
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  std::fflush(stderr);
}
