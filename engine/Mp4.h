#pragma once
// The conversion job: holds the sources of a run, decodes them, checks that their decoded
// files can be joined, encodes them into one MP4 file per batch and has the tagger write
// tags and chapters. It reports through its seven events and never touches a window.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "console/Cons.h"
#include "engine/BlockFiles.h"
#include "engine/Clipboard.h"
#include "engine/CueTrack.h"
#include "engine/Onename.h"
#include "engine/RunResult.h"
#include "engine/SampleRates.h"
#include "engine/SpareCores.h"
#include "platform/Environment.h"
#include "platform/Event.h"
#include "sources/Base.h"

// How a run makes its output files: all sources into one, or one file per source.
enum class TRunMode { Combined, Separate };

class TMP4 : public TObject {
public:
  // What the job is at: decoding a source of a kind, encoding (and tagging) a batch, or
  // nothing between batches. Unscoped and numbered as the phase always was, the kinds' 1 to 4
  // and 10, so that a handler may still write it as a figure.
  enum TPhase : std::int32_t {
    Idle = 0,
    DecodingApe = 1,
    DecodingFlac = 2,
    DecodingMp3 = 3,
    DecodingWav = 4,
    Encoding = 10,
  };
  // The phase of decoding a source of Kind.
  static TPhase DecodingPhase(TSourceKind Kind);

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
  // The rate the encoder encodes at (engine/SampleRates.h).
  TSampleRate SampleRate = TSampleRate::Auto;
  // Covers larger than this many pixels on their longer side are scaled down; 0 keeps them.
  int CoverMax = 0;
  // The encoder measures the loudness, and the file gets it as ReplayGain where its sources
  // give none.
  bool ReplayGain = false;
  // The fields that tell of a batch (DecodeFailed, SameRate, Phase, TotalSeconds, the
  // commands, SourceName, OutputName during a run, Cons's rows and exit code, Batch,
  // Decoded, ErrorLines, CurrentTags, NameMaker's Name) are copied from the job's own record
  // of the batch before each event about it is raised, and once more when the batch ends, so
  // that after the run they tell of the last batch to end. The job never reads them back.
  bool VerifyOnly = false;
  bool DecodeFailed = false;
  bool Abort = false;
  bool UseFileNameAsTitle = false;
  // The most bytes a combined run's decoded files may take in the temporary folder at once,
  // those still to be encoded and those being decoded; 0 is the lesser of 2 GiB and half the
  // folder's free room. One source at a time is always decoded, however large.
  std::int64_t TempLimit = 0;
  // Sources found cut short convert as far as they go, with a note, instead of failing.
  bool AllowShort = false;
  bool SameRate = false;
  // The step's own figure one at a time; the share of all the work side by side.
  std::int32_t Percent = 0;
  TPhase Phase = Idle;
  std::int32_t TotalSeconds = 0;
  QString EncoderCommand;
  QString SourceName;
  QString OutputExt;
  QString EncoderOptions;
  QString OutputName;
  QString OutputDir;
  QString TaggerCommand;
  // The sources at work now (decoding, and those that make a file of their own also
  // encoding and tagging), in the order they started.
  QStringList SourcesInWork;
  TCons Cons; // its rows and exit code: the batch's encoder's or tagger's, which run elsewhere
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
  // A separate run's output for a source (by its FileName), in place of its own name in
  // OutputDir; the unique-name rule still applies.
  QHash<QString, QString> NamedOutputs;
  // An output name that exists is replaced rather than another taken: the file made under
  // its hidden work name beside it is renamed over it only once it is tagged, so a run that
  // fails or is stopped leaves the old file as it was.
  bool Replace = false;
  // Tags for every output file, over those its sources give; a value of Cover is a JPEG or
  // PNG file for the whole file.
  TTagSet FileTags;
  // What the last DoConvert did; filled as it goes, so handlers may read it during the run.
  TRunResult Result;
  TClipboard *Clipboard = nullptr;

  void SetOutputName(const QString &Text) { OutputName = Text; }
  void SetOutputDir(const QString &Text) { OutputDir = Text; }
  void SetEncoderOptions(const QString &Text) { EncoderOptions = Text; }

  bool AddSrcFile(const QString &FileName);
  // Track Number of the cue sheet of Sheet (a .cue file, or an audio file that carries one),
  // its image decoded once for all of its tracks in the run; false, with CueError saying where
  // and why, when the sheet can't be used or holds no such track.
  bool AddCueTrack(const QString &Sheet, int Number);
  QString CueError;
  // The result is false when the last batch failed; Result tells the whole run.
  bool DoConvert(TRunMode Mode);
  // The window's and vorlix-cli's figure: 0 combined, 1 separate; any other is refused.
  bool DoConvert(int Mode) { return DoConvert(static_cast<TRunMode>(Mode)); }
  // The job always owns its sources; OwnsObjects is kept for the callers, who all pass true.
  void ClearAll(bool OwnsObjects);
  // True while several sources are at work side by side: Percent is then the share of all
  // the batch's work (of the whole run when separate), not of one step.
  bool SideBySide() const;
  // Stops the run from any handler or pump: the flag the steps test, and every tool at work.
  void RequestAbort();

  // In double quotes, inner double quotes doubled; no code-page round trip.
  static QString QuoteText(const QString &Text);

protected:
  // The source kind for a lower-cased extension (with its dot); null for none.
  virtual std::unique_ptr<TBase> CreateSource(const QString &Ext);
  const TEnvironment &Env() const { return env_; }

private:
  struct TLane;
  // A tool at work, and what follows its end.
  struct TStep {
    TCons *Runner;
    std::function<void()> Ended;
  };

  // Jobs as a count: at least 1.
  int JobCount() const;
  TLane &AddLane();
  // Takes every lane of the run through its steps, as many tools at work at once as
  // JobCount; the result is the last lane's.
  bool RunLanes(TRunMode Mode);
  // The next report in cue order (a source's OnDecoded, or a lane whose sources have all
  // been reported going on to its encoding); false when none is due.
  bool ReportNext();
  // The next decoding when there is room for it; false when none started.
  bool StartNext();
  // Tools at work, and the encoders about to start.
  int AtWork() const;
  // The threads for an encoder about to start; 0 for every core.
  int EncoderThreads() const;
  // The cores no tool at work was given, which encoders side by side may take.
  int SpareCores() const;
  void StartLane(TLane &Lane);
  void StartDecoding(TLane &Lane, qsizetype Index);
  void DecodingEnded(TLane &Lane, qsizetype Index);
  void BeginSource(TLane &Lane, TBase &Source);
  void EndSource(TLane &Lane, TBase &Source);
  // Every source of the lane reported: checked, then encoded or ended.
  void SourcesReported(TLane &Lane);
  void CheckRates(TLane &Lane);
  bool StartEncode(TLane &Lane);
  // The output's names and the encoder's command line, before it starts.
  void PrepareEncode(TLane &Lane);
  // The encoder's start as the lane's step: its OnStart event and state.
  void EncodingStarts(TLane &Lane);
  // engine/Mp4Pipeline.cpp: a combined batch's encoder at work while its sources decode.
  void PlanPipeline(TLane &Lane);
  void HandOver(TLane &Lane, qsizetype Index);
  bool StartEarlyEncoder(TLane &Lane, qsizetype First);
  void EarlyEncoderEnded(TLane &Lane);
  // Every source of a pipelined lane reported: its encoder goes on as the lane's step.
  void PipelineReported(TLane &Lane);
  // The lane fails: at once, or when its encoder has ended.
  void FailLane(TLane &Lane);
  bool RoomFor(const TLane &Lane, qsizetype Next) const;
  // The encoder's last row says that it waits for the source at Index.
  static bool EncoderWaitsFor(const TLane &Lane, qsizetype Index);
  std::int64_t ExpectedBytes(const TLane &Lane, qsizetype Index) const;
  bool EncodeEnded(TLane &Lane, bool Ran);
  void AfterEncoder(TLane &Lane, bool Ran);
  bool StartTag(TLane &Lane);
  void TagEnded(TLane &Lane, bool Ran);
  bool TagResult(const TLane &Lane);
  // Once every file of a separate run is saved: each album's values tagged into its files
  // (engine/AlbumLoudness.h); false when a file could not take them.
  bool TagAlbums();
  void EndLane(TLane &Lane, bool Result);
  // Handlers: a lane's sources' OnProgress, its runner's OnRead while encoding or tagging.
  void SourceProgress(TLane &Lane, TBase &Source);
  void EncoderRead(TLane &Lane);
  void TaggerRead(TLane &Lane);
  // The one way from a lane to the public fields, taken before each event.
  void Publish(const TLane &Lane);
  // The figure the progress event shows for Lane: its step's own one at a time, the share of
  // all the work side by side.
  std::int32_t Shown(const TLane &Lane) const;

  // Until Next starts nothing more and no step is at work: Next, then a poll of the steps.
  void RunSteps(const std::function<bool()> &Next);
  void AddStep(TCons &Runner, std::function<void()> Ended);
  // One poll of every step at work; the steps that ended are finished and followed.
  void PollSteps();
  // Stops every step at work at once and finishes each.
  void StopSteps();
  // Kills whatever is still at work, raising nothing: for a run left by an exception.
  void DropSteps();
  // The output file's name for a source, in OutputDir.
  QString WantedName(const QString &Source) const;
  void BuildEncoderCommand(TLane &Lane) const;
  void AppendToClipboard(const QString &Command);
  QStringList EncoderFailure(const TLane &Lane) const;
  static void RemoveOutput(const QString &Name);
  // The hidden names the output files are made under, beside their own names.
  static QString WorkPrefix();
  static QString WorkNameFor(const QString &Output);
  bool GiveName(TLane &Lane);

  const TEnvironment &env_;
  TRunMode mode_ = TRunMode::Combined;
  bool sideBySide_ = false; // the run has several sources at work at once
  std::vector<TStep> steps_;
  std::vector<std::unique_ptr<TLane>> lanes_; // in cue order
  // The images of the run's cue tracks, by file: each decoded once.
  TCueImages cueImages_;
  std::size_t reporting_ = 0;  // the lane whose sources are reported next
  QSet<QString> sweptFolders_; // output folders cleared of dead runs' files in this run
  TBlockFiles blockFiles_;     // a separate run's loudness blocks, for its albums
  TSpareCores spareCores_;     // while tools run side by side
};
