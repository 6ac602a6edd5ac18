// vorlix-cli: converts audio files to MP4 from the command line with the program's own job.
#include <QStringList>
#include <csignal>
#include <cstdio>

#include "cli/Driver.h"
#include "cli/Options.h"
#include "platform/Environment.h"
#include "platform/Text.h"

namespace {
void OnInterrupt(int) { TCliDriver::Interrupted = 1; }
void OnBrokenPipe(int) {}
} // namespace

int main(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(AnsiToUnicode(argv[i]));

  TCliOptions options;
  QString error;
  if (!ParseCliOptions(args, options, error)) {
    std::fprintf(stderr, "vorlix-cli: %s\n%s", UnicodeToAnsi(error).c_str(),
                 "Try 'vorlix-cli --help' for more information.\n");
    return 2;
  }
  if (options.Help) {
    std::fputs(UnicodeToAnsi(CliUsage()).c_str(), stdout);
    return 0;
  }

  // Ctrl-C (and a closed terminal or a stop request) stops the running tool through the
  // job's abort, so that no temporary WAV file and no partial output remain.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
  // A reader that goes away (| head) must not kill the run halfway; the writes just fail.
  // A handler rather than SIG_IGN, so that the tools start with the default again.
  action.sa_handler = OnBrokenPipe;
  sigaction(SIGPIPE, &action, nullptr);

  const TEnvironment env;
  TCliDriver driver(options, env);
  return driver.Run();
}
