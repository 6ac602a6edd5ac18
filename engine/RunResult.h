#pragma once
// What one run of the job did, filled by the job during DoConvert: how it ended, how each
// source's decoding went, and which output files were saved. The window and the command-line
// driver present it; neither works out the outcome from the job's flags.
#include <QString>
#include <QStringList>
#include <vector>

enum class TRunOutcome {
  NotRun,            // DoConvert has not run yet
  Done,              // every output file was encoded and tagged
  Verified,          // verify-only run: every source was decoded and checked
  Aborted,           // stopped on request; the current output file was removed
  MixedRates,        // a batch's decoded files differ in sample rate: nothing encoded
  NothingAccepted,   // no source was accepted, so nothing ran
  NothingDecoded,    // no source gave a usable decoded file, so the encoder never ran
  EncoderNotStarted, // the encoder could not be started
  EncoderFailed,     // the encoder ended without making its output file
  TaggingFailed,     // an output file was made but the tagger failed on it
  SourcesLost,       // a combined batch lost sources to the run's surroundings: not encoded
  UnknownMode,       // DoConvert was given a mode other than combined or separate
};

// One source of the run whose decoding ran to its end.
struct TSourceResult {
  QString FileName;
  bool Decoded = false;   // its decoded file is usable: it went into the encoding or check
  QStringList ErrorLines; // the decoding tool's rows when it failed
  QStringList Notes;      // what the user should hear of although it converts (a cover left out)
  bool RunFault = false;  // it failed for the run's surroundings, not for itself
  QString Reason;         // why it failed, in one row; empty when it did not

  // Why it was not converted, for the window and vorlix-cli alike: "decoding failed: " and
  // Reason, or the tool's most telling row where the source gave no reason.
  QString FailureReason() const;
};

// The average bit rate the encoder reached in one output file, beside the one asked (0 in
// the quality mode, which asks none).
struct TEncodedRate {
  QString FileName;
  double ReachedKbps = 0;
  double AskedKbps = 0;

  // Clearly below the rate asked: the encoder adds no filler, so sparse audio stays lower.
  bool Short() const;
  // "238.4 kbit/s (asked 285)"
  QString Text() const;
};

// What the tagging of one output file says the user should hear of although the file is
// saved: a value cut to fit the tagger's command line, a warning of the tagger's.
struct TTagNote {
  QString FileName; // the output file
  QString Text;
};

class TRunResult {
public:
  TRunOutcome Outcome = TRunOutcome::NotRun;
  // The failure in words where the kind alone does not say it (which tool, which file).
  QString Reason;
  QStringList ReasonLines; // the same a line each, as the lines were made (a name may hold '\n')
  bool VerifyOnly = false;
  int Accepted = 0; // sources the run started with
  std::vector<TSourceResult> Sources;
  QStringList SavedFiles;          // made and tagged; they stay
  QStringList UntaggedFiles;       // made, but the tagger failed on them; they stay as encoded
  std::vector<TEncodedRate> Rates; // one for each file the encoder finished, in order
  std::vector<TTagNote> TagNotes;  // in the order the taggers started and ended
  // Why an album of a separate run took no measured album values, where the user may wonder.
  QStringList AlbumNotes;

  // Done or Verified (some sources may still have failed to decode).
  bool Succeeded() const;
  // Files were saved and the run was not stopped.
  bool Saved() const;
  int FailedDecodes() const;
  // The run's outcome in words for the user; empty when it succeeded.
  QString Message() const;
  // The same a line each: a name in it stays within its line whatever it holds.
  QStringList MessageLines() const;
  // For the user when a file fell short of its asked bit rate; empty when none did.
  QString RateNote() const;
  // The tagging notes of one output file, in order.
  QStringList TagNotesOf(const QString &FileName) const;
  // The rate note, the sources' notes (a cover not carried), the tagging and the album notes,
  // one a line; empty when none.
  QString Notice() const;

  // The job's side: the first failure of a run is the one reported.
  void Fail(TRunOutcome Kind, const QString &Why = QString());
  void Fail(TRunOutcome Kind, const QStringList &Lines);
  // Settles the outcome once the last batch has ended.
  void Finish(bool AbortRequested);
};
