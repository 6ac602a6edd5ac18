#pragma once
// The conversion job: holds the sources of a run, decodes them, checks that their decoded
// files can be joined, encodes them into one MP4 file per batch and has the tagger write
// tags and chapters. It reports through its seven events and never touches a window.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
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
  // MetaParams of the source decoded last; null when there is none (also after ClearAll).
  const QStringList *CurrentTags = nullptr;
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
  bool ConvertBatch();
  bool DecodeBatch();
  void CheckRates();
  bool EncodeAndTag();
  void BuildEncoderCommand();
  void AppendToClipboard();
  QString EncoderFailure() const;
  void RemoveOutput();

  const TEnvironment &env_;
  TBase *decoding_ = nullptr; // the source whose decoder runs now
  bool tagged_ = false;       // the tagger of the current output file ended well
};
