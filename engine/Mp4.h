#pragma once
// The conversion job: holds the sources of a run, decodes them, checks that their decoded
// files can be joined, encodes them into one MP4 file per batch and has the tagger write
// tags and chapters. It reports through its seven events and never touches a window.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/Cons.h"
#include "engine/Clipboard.h"
#include "engine/Onename.h"
#include "engine/RunResult.h"
#include "platform/Environment.h"
#include "platform/Event.h"
#include "sources/Base.h"

class TMP4 : public TObject {
public:
  // Env outlives the job and is handed to its sources and runners. Clipboard may be null:
  // the encoder command lines are then kept nowhere.
  explicit TMP4(const TEnvironment &Env, TClipboard *Clipboard = nullptr);
  ~TMP4() override;
  TMP4(const TMP4 &) = delete;
  TMP4 &operator=(const TMP4 &) = delete;

  // Tools at work at once: 0 as many as this process has cores to run on, 1 one after
  // another. Several decode a combined run's sources side by side; in a separate run several
  // sources each go through decoding, encoding and tagging side by side.
  int Jobs = 0;
  bool VerifyOnly = false;
  bool DecodeFailed = false;
  bool Abort = false;
  bool UseFileNameAsTitle = false;
  bool SameRate = false;
  std::int32_t Percent = 0;
  std::int32_t Phase = 0; // the decoded source's Kind, 10 while encoding, 0 between batches
  std::int32_t TotalSeconds = 0;
  QString EncoderCommand;
  QString SourceName;
  QString OutputExt;
  QString EncoderOptions;
  QString OutputName;
  QString OutputDir;
  QString TaggerCommand;
  // With several at work, the sources at work now (decoding, and in a separate run also
  // encoding and tagging), in the order they started; empty one at a time.
  QStringList SourcesInWork;
  TCons Cons;
  TNotifyEvent OnDecoded;
  TNotifyEvent OnEncoded;
  TNotifyEvent OnTagProgress;
  TNotifyEvent OnProgress;
  TNotifyEvent OnStart;
  TNotifyEvent OnTagStart;
  TNotifyEvent OnTagged;
  QList<TBase *> Batch; // not owning
  std::vector<std::unique_ptr<TBase>> Sources;
  QList<TBase *> Decoded; // not owning
  QStringList ErrorLines;
  // The tag set of the source decoded last; null when there is none (also after ClearAll).
  const TTagSet *CurrentTags = nullptr;
  TOneName NameMaker;
  // What the last DoConvert did; filled as it goes, so handlers may read it during the run.
  TRunResult Result;
  TClipboard *Clipboard = nullptr;

  void SetOutputName(const QString &Text) { OutputName = Text; }
  void SetOutputDir(const QString &Text) { OutputDir = Text; }
  void SetEncoderOptions(const QString &Text) { EncoderOptions = Text; }

  bool AddSrcFile(const QString &FileName);
  // Mode 0 combines all sources into one output file, 1 makes one file per source. The
  // result is false when the last batch failed; Result tells the whole run.
  bool DoConvert(int Mode);
  // The job always owns its sources; OwnsObjects is kept for the callers, who all pass true.
  void ClearAll(bool OwnsObjects);
  // True while several sources are at work side by side: Percent is then the share of all
  // the batch's work (of the whole run when separate), not of one step.
  bool SideBySide() const { return !decodeEnded_.empty() || !lanes_.empty(); }
  // Stops the run from any handler or pump: the flag the steps test, and the runner of the
  // step now working (the current source's decoder, the encoder or the tagger).
  void RequestAbort();

  // In double quotes, inner double quotes doubled; no code-page round trip.
  static QString QuoteText(const QString &Text);

  // Decodes, checks and encodes the current Batch; DoConvert's step.
  bool Convert();
  // Tags and chapters of the current output file; Convert's step after the encoder.
  void DoTag();
  // Handlers: every source's OnProgress, and Cons.OnRead while the encoder or tagger runs.
  void SourceProgress(TObject *Sender);
  void EncoderRead(TObject *Sender);
  void TaggerRead(TObject *Sender);

protected:
  // The source kind for a lower-cased extension (with its dot); null for none.
  virtual std::unique_ptr<TBase> CreateSource(const QString &Ext);
  const TEnvironment &Env() const { return env_; }

private:
  struct TLane;
  class TLaneScope;
  // A tool at work among several, and what follows its end.
  struct TStep {
    TCons *Runner;
    std::function<void()> Ended;
  };

  // Jobs as a count: at least 1.
  int JobCount() const;
  bool ConvertBatch();
  bool DecodeBatch();
  void BeginSource(TBase *Source);
  void EndSource(TBase *Source);
  void CheckRates();
  bool EncodeAndTag();
  bool StartEncode();
  bool EncodeEnded(bool Ran);
  bool StartTag();
  void TagEnded(bool Ran);
  bool TagResult();
  // Side by side: the combined run's decodings, and the separate run's sources.
  bool DecodeSideBySide();
  bool ConvertSideBySide();
  void StartLane(TLane &Lane);
  void DecodeReported(TLane &Lane);
  void EndLane(TLane &Lane, bool Result);
  // One poll of every step at work; the steps that ended are finished and followed.
  void PollSteps();
  // Stops every step at work at once and finishes each.
  void StopSteps();
  void SaveLane(TLane &Lane);
  void LoadLane(const TLane &Lane);
  // The job's fields become those of Lane's batch (none: they stay as they are).
  void Switch(TLane *Lane);
  // Kills whatever is still at work, raising nothing: for a run left by an exception.
  void DropSteps();
  // The output file's name for a source, in OutputDir.
  QString WantedName(const QString &Source) const;
  // The figure the progress event shows for a step at StepPercent: the step's own one at a
  // time, the share of all the work side by side.
  std::int32_t Shown(std::int32_t StepPercent);
  void BuildEncoderCommand();
  void AppendToClipboard();
  QString EncoderFailure() const;
  void RemoveOutput();

  const TEnvironment &env_;
  TBase *decoding_ = nullptr; // the source whose decoder runs now
  bool tagged_ = false;       // the tagger of the current output file ended well
  TCons *runner_ = &Cons;     // the encoder's and tagger's of the current batch
  TOneName *names_ = &NameMaker;
  std::vector<TStep> steps_;
  std::vector<char> decodeEnded_; // side by side, by Batch index
  std::vector<std::unique_ptr<TLane>> lanes_;
  TLane *lane_ = nullptr; // the separate run's source whose work the job's fields show
};
