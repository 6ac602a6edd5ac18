#pragma once
// The conversion job: holds the sources of a run, decodes them, checks that their decoded
// files can be joined, encodes them into one MP4 file per batch and has the tagger write
// tags and chapters. It reports through its seven events and never touches a window.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "console/Cons.h"
#include "engine/Clipboard.h"
#include "engine/Onename.h"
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
  QList<TBase *> Batch;   // not owning
  QList<TBase *> Sources; // owning while OwnsSources
  QList<TBase *> Decoded; // not owning
  QStringList ErrorLines;
  // MetaParams of the source decoded last; null when there is none (also after ClearAll).
  const QStringList *CurrentTags = nullptr;
  TOneName NameMaker;
  // Why DoConvert gave false when neither an abort nor mixed sample rates are the reason
  // (the encoder could not be started or made no file, no file was accepted); empty otherwise.
  QString FailMessage;
  // The tagger of the current output file did not end well: the file holds the encoded audio
  // but maybe not its tags and chapters. Set by DoTag, read by OnTagged's handlers.
  bool TagFailed = false;
  TClipboard *Clipboard = nullptr;

  void SetOutputName(const QString &Text) { OutputName = Text; }
  void SetOutputDir(const QString &Text) { OutputDir = Text; }
  void SetEncoderOptions(const QString &Text) { EncoderOptions = Text; }

  bool AddSrcFile(const QString &FileName);
  // Mode 0 combines all sources into one output file, 1 makes one file per source.
  bool DoConvert(int Mode);
  void ClearAll(bool OwnsObjects);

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
  virtual TBase *CreateSource(const QString &Ext);
  const TEnvironment &Env() const { return env_; }

private:
  bool ConvertBatch();
  void BuildEncoderCommand();
  void AppendToClipboard();

  const TEnvironment &env_;
  bool OwnsSources = true;
};
