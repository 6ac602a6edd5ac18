#pragma once
// Runs one conversion with the job exactly as the window drives it, printing what the window
// would show: each source, the progress, the output file and the failure messages.
#include <QString>
#include <csignal>
#include <cstdio>

#include "cli/Options.h"
#include "engine/Mp4.h"

class TCliDriver : public TObject {
public:
  // The driver runs the job in Env, with its own message pump.
  TCliDriver(const TCliOptions &Options, const TEnvironment &Env);

  // The exit code: 0 done, 1 failed or refused.
  int Run();

  // Set by the signal handler; the message pump turns it into the abort request.
  static volatile std::sig_atomic_t Interrupted;

private:
  void JobStart(TObject *);
  void JobProgress(TObject *);
  void JobDecoded(TObject *);
  void JobEncoded(TObject *);
  void JobTagStart(TObject *);
  void JobTagged(TObject *);
  // The run's result as words and the exit code.
  int Report(const TRunResult &Result);
  void Pump();
  void ShowProgress(const QString &Word, int Value);
  void EndProgressLine();
  static void Out(const QString &Text);
  static void Err(const QString &Text);

  const TCliOptions &Options;
  TEnvironment Env;
  TMemoryClipboard Clipboard;
  TMP4 Job;
  bool AbortFlag = false;
  bool Terminal = false;
  bool ProgressShown = false; // a progress line is open on the terminal
  int LastPercent = -1;
  int LastPhase = -1;
};
