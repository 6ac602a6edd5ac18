#pragma once
// Runs one conversion with the job exactly as the window drives it. The log and the progress
// go to standard error, the names of the saved files to standard output, and every file that
// was not converted is named with its reason at the end.
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/OutputPlan.h"
#include "cli/StdStreams.h"
#include "engine/Mp4.h"
#include "platform/RunFolder.h"

class TCliDriver : public TObject {
public:
  // The driver runs the job in Env, which outlives it, and is Env's message pump meanwhile.
  TCliDriver(const TCliOptions &Options, TEnvironment &Env);
  ~TCliDriver() override;

  // The exit code: 0 done, 1 a file not converted or the run failed, 128 + N stopped by
  // signal N.
  int Run();

  // The signal that asks the run to stop, set by the signal handler; the message pump turns
  // it into the abort request.
  static volatile std::sig_atomic_t Interrupted;

private:
  // True when Output exists and is to be left alone; it is then said.
  bool Skips(const QString &Output);
  // Makes the folder Output goes in; false, with Sources refused, when it cannot be made.
  bool MakeFolderOf(const QString &Output, const std::vector<const TCliSource *> &Sources);
  void RunBatch(TCliBatch Batch);
  // The source into the job: a cue track by its sheet; false, refused, when it cannot be.
  bool AddToJob(const TCliSource &Source);
  // Files in the temporary folders in place of standard input and output; false when the
  // run cannot go on.
  bool StandInFiles(TCliOptions &Planned);
  // With -o -: the batch's finished file sent to standard output.
  void SendOutput(const QString &File);
  void TakeResult(const TRunResult &Result, int Mode);
  int Finish();
  void Refuse(const QString &Name, const QString &Why);
  // Says at once that the file is not converted and why, and keeps it for the list at the end.
  void NotConverted(const std::string &Name, const QString &Why);

  void JobStart(TObject *);
  void JobProgress(TObject *);
  void JobDecoded(TObject *);
  void JobEncoded(TObject *);
  void JobTagStart(TObject *);
  void JobTagged(TObject *);
  void Pump();
  void ShowProgress(const QString &Word, int Value);
  // "[2/10]" one at a time; "[3-6/10]", the numbers of the files at work, side by side.
  QString Count() const;
  void EndProgressLine();
  void ToolRows(const QStringList &Rows);
  void ShowTags(const TTagSet &Tags);

  // Standard output: one result a line.
  void Out(const QString &Line);
  // Standard error: errors always, the log unless quiet; each text one line, whatever the
  // names in it hold.
  void Err(const std::string &Line);
  void Err(const QString &Line);
  void Err(const QStringList &Lines);
  void Log(const QString &Text);

  const TCliOptions &options_;
  TEnvironment &env_;
  TMemoryClipboard clipboard_;
  TMP4 job_;
  std::vector<TCliRefusal> refused_;
  // Held while standard input or output stand in files there, kept for the whole run.
  std::shared_ptr<RunFolder> runFolder_;
  QSet<QString> converted_; // sources that went into a file that was made
  bool abortFlag_ = false;
  int stopSignal_ = 0;  // the signal that stopped the run
  int outError_ = 0;    // why a result could not be written to standard output
  bool failed_ = false; // a run's outcome was a failure
  int accepted_ = 0;
  int skipped_ = 0; // outputs left alone, as they exist
  int failedDecodes_ = 0;
  int verified_ = 0;
  bool terminal_ = false;      // standard error is a terminal that rewrites a line in place
  bool progressShown_ = false; // a progress line is open on the terminal
  int lastPercent_ = -1;
  TMP4::TPhase lastPhase_ = TMP4::Idle;
  int current_ = 0; // the number of the source being decoded, or encoded in separate mode
  std::chrono::steady_clock::time_point stepStart_;
  // Side by side: each accepted source's number, the start of the group's work and whether
  // an encoder has begun.
  QHash<QString, int> numbers_;
  int numbered_ = 0;
  std::chrono::steady_clock::time_point sideStart_;
  bool sideStarted_ = false;
  bool encoding_ = false;
  QString lastCount_;
};
