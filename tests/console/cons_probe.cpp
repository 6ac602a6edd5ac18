// Runs one command line twice through a fresh program's runner and prints what it saw, so a
// test can place a copy of this program beside a sleep.exe of its choosing (a program's own
// environment looks for its tools, sleep.exe among them, in the program's folder).
#include "console/Cons.h"

#include <chrono>
#include <cstdio>

namespace {

long long RunTimed(TCons &cons, const QString &commandLine) {
  const auto start = std::chrono::steady_clock::now();
  const bool started = cons.Run("probe", commandLine, false, "0");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return started ? ms : -1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cons-probe COMMANDLINE\n");
    return 2;
  }
  const QString commandLine = QString::fromUtf8(argv[1]);
  const TEnvironment env;
  TCons cons(env);
  const long long first = RunTimed(cons, commandLine);
  const QStringList firstLines = cons.Lines;
  const long long second = RunTimed(cons, commandLine);
  std::printf("first %lld\nsecond %lld\n", first, second);
  for (const QString &row : firstLines)
    std::printf("row %s\n", row.toUtf8().constData());
  return 0;
}
