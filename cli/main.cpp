// vorlix-cli: converts audio files to MP4 from the command line with the program's own job.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "cli/Driver.h"
#include "cli/Escape.h"
#include "cli/Options.h"
#include "platform/Environment.h"
#include "platform/Text.h"
#include "platform/VersionResource.h"

namespace {
void OnInterrupt(int Signal) { TCliDriver::Interrupted = Signal; }
void OnBrokenPipe(int) {}

// The file version from the program's own version resource.
std::string FileVersion() {
  const TVersionBlock block = ReadVersionBlock("/proc/self/exe");
  const std::optional<std::uint32_t> translation = FirstTranslation(block);
  if (!translation)
    return "0.0";
  char key[64];
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", *translation & 0xFFFF,
                *translation >> 16);
  return QueryVersionString(block, key).value_or("0.0");
}
} // namespace

int main(int argc, char **argv) {
  // The names as the system gave them: a name need not be valid text.
  const std::vector<std::string> args(argv + 1, argv + argc);

  TCliOptions options;
  QString error;
  if (!ParseCliOptions(args, options, error)) {
    std::fprintf(stderr, "vorlix-cli: %s\n%s", EscapeControls(UnicodeToAnsi(error)).c_str(),
                 "Try 'vorlix-cli --help' for more information.\n");
    return 2;
  }
  if (options.Help || options.Version) {
    if (options.Help)
      std::fputs(UnicodeToAnsi(CliUsage()).c_str(), stdout);
    else
      std::printf("vorlix-cli %s\n", FileVersion().c_str());
    // As coreutils do: a text that could not be written is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "vorlix-cli: write error: standard output: %s\n", std::strerror(errno));
      return 1;
    }
    return 0;
  }

  // A combined run of many sources has many files at work; the soft limit is often far below
  // what the system allows.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  // Ctrl-C, Ctrl-\, a closed terminal, a stop request, a timer or a file grown too large
  // stop the running tool through the job's abort, so that no temporary WAV file and no
  // partial output remain; the exit code then tells the signal.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A signal ignored from the start (nohup's SIGHUP) stays ignored.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU,
                     SIGVTALRM, SIGPROF}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaction(signal, &action, nullptr);
  }
  // A reader that goes away (| head) must not kill the run halfway; the writes just fail.
  // A handler rather than SIG_IGN, so that the tools start with the default again.
  action.sa_handler = OnBrokenPipe;
  sigaction(SIGPIPE, &action, nullptr);

  TEnvironment env;
  TCliDriver driver(options, env);
  return driver.Run();
}
