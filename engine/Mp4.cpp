#include "engine/Mp4.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/WavProblem.h"
#include "engine/EncoderRows.h"
#include "engine/Mp4Lane.h"
#include "engine/SourceFactory.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/LockedFile.h"
#include "platform/RunFolder.h"
#include "sources/Wavinfo.h"

namespace {
// The folder part of Path (through its last '/'), with a trailing '/'; empty stays empty, so
// that an unset folder means the current one rather than the root.
QString FolderWithSlash(const QString &Path) { return Path.left(Path.lastIndexOf(u'/') + 1); }

QString FileNamePart(const QString &Path) { return Path.mid(Path.lastIndexOf(u'/') + 1); }

// Name with the extension of its file-name part replaced by Ext (appended when it has none).
QString ChangeExt(const QString &Name, const QString &Ext) {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  return (dot > slash ? Name.left(dot) : Name) + Ext;
}

// Why a decoded file would not convert, empty when it would: the encoder's own check of its
// inputs (base/WavProblem.h). A conversion hears it from the encoder; a verify run has no
// encoder, so the job asks it itself.
QString DecodedProblem(const QString &Wav) {
  const std::string problem = WavFileProblem(QFile::encodeName(Wav).toStdString());
  return problem.empty()
             ? QString()
             : QStringLiteral("The decoded file %1.").arg(QString::fromStdString(problem));
}

// A tool's "Error:" rows to the end of its screen, trimmed; none when it printed none.
QStringList ToolErrorRows(const QStringList &Rows) {
  const auto first = std::find_if(Rows.begin(), Rows.end(), [](const QString &row) {
    return row.trimmed().startsWith(QStringLiteral("Error:"));
  });
  constexpr qsizetype MaxRows = 12; // a tool that floods its screen still gives a readable box
  QStringList rows;
  for (QString row : Rows.mid(first - Rows.begin(), MaxRows))
    if (!row.trimmed().isEmpty())
      rows.append(row.trimmed());
  return rows;
}

// "exit code 1", or "killed by signal 9 (Killed)".
QString EndedHow(const TCons &Runner) {
  if (Runner.Signal != 0)
    return QStringLiteral("killed by signal %1 (%2)")
        .arg(Runner.Signal)
        .arg(QString::fromLocal8Bit(::strsignal(Runner.Signal)));
  return QStringLiteral("exit code %1").arg(Runner.ExitCode);
}

// The encoder's last row, "Average bit rate: 238.4 kbit/s (asked 285)"; false when absent.
bool ReadAverageRate(const QStringList &Rows, TEncodedRate &Rate) {
  static const QRegularExpression row(QStringLiteral(
      R"(^\s*Average bit rate: ([0-9]+(?:\.[0-9]+)?) kbit/s(?: \(asked ([0-9]+(?:\.[0-9]+)?)\))?)"));
  for (auto it = Rows.crbegin(); it != Rows.crend(); ++it) {
    const QRegularExpressionMatch match = row.match(*it);
    if (match.hasMatch()) {
      Rate.ReachedKbps = match.captured(1).toDouble();
      Rate.AskedKbps = match.captured(2).toDouble();
      return true;
    }
  }
  return false;
}
} // namespace

TMP4::TMP4(const TEnvironment &Env, TClipboard *Clipboard)
    : Cons(Env), Clipboard(Clipboard), env_(Env) {}

TMP4::~TMP4() { ClearAll(true); }

std::unique_ptr<TBase> TMP4::CreateSource(const QString &Ext) { return NewSourceForExt(Ext, env_); }

TMP4::TPhase TMP4::DecodingPhase(TSourceKind Kind) {
  switch (Kind) {
  case TSourceKind::Ape:
    return DecodingApe;
  case TSourceKind::Flac:
    return DecodingFlac;
  case TSourceKind::Mp3:
    return DecodingMp3;
  case TSourceKind::Wav:
    return DecodingWav;
  case TSourceKind::None:
    break;
  }
  return Idle;
}

bool TMP4::AddSrcFile(const QString &FileName) {
  std::unique_ptr<TBase> source = CreateSource(TBase::LowerExt(FileName));
  if (!source)
    return false;
  source->SetSourceFile(FileName);
  source->UseFileNameAsTitle = UseFileNameAsTitle;
  source->AllowShort = AllowShort;
  if (!source->CheckSource())
    return false;
  Sources.push_back(std::move(source));
  return true;
}

bool TMP4::DoConvert(TRunMode Mode) {
  // A run killed outright (kill -9, a crash, a power cut) could not clear its files.
  RemoveAbandonedFiles(TempFolder(), QStringLiteral("~ÑQ"), std::chrono::minutes(1));
  RemoveAbandonedFolders(TempFolder(), RunFolder::Prefix(), std::chrono::minutes(1));
  Result = TRunResult{};
  sweptFolders_.clear();
  Result.VerifyOnly = VerifyOnly;
  Result.Accepted = int(Sources.size());
  // However the run ends, even by an exception from a handler, no tool of it is left at work
  // and no temporary file of it is left behind.
  struct ClearGuard {
    TMP4 &Job;
    ~ClearGuard() { Job.ClearAll(true); }
  } guard{*this};
  bool result = false;
  if (Mode == TRunMode::Combined) {
    OutputDir = FolderWithSlash(OutputDir);
    TLane &lane = AddLane();
    for (const auto &source : Sources)
      lane.Batch.append(source.get());
    lane.Names.Name = OutputDir + ChangeExt(FileNamePart(OutputName), OutputExt);
    result = RunLanes(Mode);
  } else if (Mode == TRunMode::Separate) {
    OutputDir = FolderWithSlash(OutputDir);
    // No batch may run, and then no batch would set it; a stale value must not claim mixed
    // rates.
    if (Sources.empty())
      SameRate = true;
    if (ReplayGain && !VerifyOnly && Sources.size() > 1)
      blockFiles_.Begin();
    for (const auto &source : Sources) {
      TLane &lane = AddLane();
      lane.Batch = {source.get()};
      lane.Names.Name =
          NamedOutputs.value(source->FileName, OutputDir + (source->OutputStem.isEmpty()
                                                                ? WantedName(source->FileName)
                                                                : source->OutputStem + OutputExt));
    }
    result = RunLanes(Mode);
  } else {
    Result.Fail(TRunOutcome::UnknownMode, QStringLiteral("Unknown conversion mode."));
  }
  Result.Finish(Abort);
  ClearAll(true);
  return result;
}

QString TMP4::WantedName(const QString &Source) const {
  return ChangeExt(FileNamePart(Source), OutputExt);
}

TMP4::TLane &TMP4::AddLane() {
  lanes_.push_back(std::make_unique<TLane>(env_));
  return *lanes_.back();
}

void TMP4::Publish(const TLane &Lane) {
  DecodeFailed = Lane.DecodeFailed;
  SameRate = Lane.SameRate;
  switch (Lane.State) {
  case TLane::TState::Decoding:
    Phase = Lane.Current ? DecodingPhase(Lane.Current->Kind) : Idle;
    break;
  case TLane::TState::Encoding:
  case TLane::TState::Tagging:
    Phase = Encoding;
    break;
  case TLane::TState::Waiting:
  case TLane::TState::Done:
    Phase = Idle;
    break;
  }
  TotalSeconds = Lane.TotalSeconds;
  EncoderCommand = Lane.EncoderCommand;
  SourceName = Lane.Current ? Lane.Current->FileName : QString();
  OutputName = Lane.OutputName;
  TaggerCommand = Lane.TaggerCommand;
  Cons.Lines = Lane.Runner.Lines;
  Cons.ExitCode = Lane.Runner.ExitCode;
  Cons.Signal = Lane.Runner.Signal;
  Batch = Lane.Batch;
  Decoded = Lane.Decoded;
  ErrorLines = Lane.ErrorLines;
  CurrentTags = Lane.Current ? &Lane.Current->Tags : nullptr;
  NameMaker.Name = Lane.Names.Name;
}

void TMP4::StartLane(TLane &Lane) {
  Lane.State = TLane::TState::Decoding;
  Lane.Decodings.assign(std::size_t(Lane.Batch.size()), TLane::TDecoding::Waiting);
  // The name as it would be now; it is taken only when the encoder starts.
  Lane.OutputName = Lane.Names.UniqueName();
  PlanPipeline(Lane);
}

void TMP4::StartDecoding(TLane &Lane, qsizetype Index) {
  TBase &source = *Lane.Batch[Index];
  Lane.Decodings[std::size_t(Index)] = TLane::TDecoding::AtWork;
  SourcesInWork.append(source.FileName);
  BeginSource(Lane, source);
  if (source.StartDecode())
    AddStep(source.DecodeRunner(), [this, &Lane, Index, &source] {
      // Ended first, so that the decoding's last progress event counts it as done.
      DecodingEnded(Lane, Index);
      source.FinishDecode();
    });
  else
    DecodingEnded(Lane, Index);
}

void TMP4::DecodingEnded(TLane &Lane, qsizetype Index) {
  Lane.Decodings[std::size_t(Index)] = TLane::TDecoding::Ended;
  // A source that makes a file of its own stays at work until that file is made.
  if (Lane.Batch.size() > 1)
    SourcesInWork.removeOne(Lane.Batch[Index]->FileName);
}

// Up to the raising of OnStart before a source is decoded.
void TMP4::BeginSource(TLane &Lane, TBase &Source) {
  Lane.ErrorLines.clear();
  Source.KeepsCover = !VerifyOnly;
  Source.CoverMax = CoverMax;
  Source.ReadTags();
  Source.OnProgress = [this, &Lane](TObject *sender) {
    SourceProgress(Lane, *static_cast<TBase *>(sender));
  };
  Lane.Current = &Source;
  Lane.StepPercent = 0;
  Percent = Shown(Lane);
  Publish(Lane);
  Raise(OnStart, this);
}

// From a source's decoding to the raising of its OnDecoded.
void TMP4::EndSource(TLane &Lane, TBase &Source) {
  Lane.Current = &Source;
  const std::int64_t total = std::int64_t(Lane.TotalSeconds) + std::max(Source.GetDuration(), 0);
  Lane.TotalSeconds = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
  Lane.DecodeFailed = Source.HasError;
  Lane.ErrorLines = Lane.DecodeFailed ? Source.Errors : QStringList();
  // A missing tool leaves no file and no error flag, so the file itself is checked too.
  TSourceResult decoded{Source.FileName,
                        !Source.HasError && Source.CheckDecoded(),
                        Source.Errors,
                        Source.Notes,
                        Source.HasError && Source.RunFault,
                        Source.HasError ? Source.Reason : QString()};
  if (decoded.Decoded && VerifyOnly) {
    const QString problem = DecodedProblem(Source.TempWavName);
    decoded.Decoded = problem.isEmpty();
    if (!decoded.Decoded) {
      decoded.ErrorLines.append(problem);
      decoded.Reason = problem;
    }
  }
  Result.Sources.push_back(decoded);
  Publish(Lane);
  Raise(OnDecoded, this);
}

void TMP4::SourcesReported(TLane &Lane) {
  // An album is the whole of its sources: one lost to the surroundings (and not to a fault
  // of its own) would leave a gap that nobody asked for.
  const qsizetype lost =
      std::count_if(Lane.Batch.begin(), Lane.Batch.end(),
                    [](const TBase *source) { return source->HasError && source->RunFault; });
  if (mode_ == TRunMode::Combined && lost > 0 && lost < Lane.Batch.size() && !VerifyOnly) {
    Result.Fail(TRunOutcome::SourcesLost,
                QStringList{QStringLiteral("%1 of %2 sources could not be decoded for want of "
                                           "room or resources; the combined file was not made:")
                                .arg(lost)
                                .arg(Lane.Batch.size()),
                            Lane.Names.Name});
    FailLane(Lane);
    return;
  }
  // A pipelined batch's files were checked as they were handed over, and may be gone since.
  if (Lane.EarlyEncoder == TLane::TEncoder::None)
    CheckRates(Lane);
  if (!Lane.SameRate) {
    Result.Fail(TRunOutcome::MixedRates);
    FailLane(Lane);
    return;
  }
  if (Lane.Dropping) {
    Result.Fail(TRunOutcome::EncoderFailed,
                QStringList{QStringLiteral("The combined file was not made:"), Lane.Names.Name,
                            Lane.DropWhy});
    FailLane(Lane);
    return;
  }
  if (Lane.Decoded.isEmpty() || VerifyOnly) {
    EndLane(Lane, true);
    return;
  }
  if (Lane.EarlyEncoder != TLane::TEncoder::None) {
    PipelineReported(Lane);
    return;
  }
  if (StartEncode(Lane))
    AddStep(Lane.Runner, [this, &Lane] { AfterEncoder(Lane, true); });
  else
    AfterEncoder(Lane, false);
}

// Fills the lane's Decoded with the usable decoded files; SameRate false when their rates
// differ.
void TMP4::CheckRates(TLane &Lane) {
  bool haveRate = false;
  std::uint32_t firstRate = 0;
  for (TBase *source : std::as_const(Lane.Batch)) {
    if (!source->CheckDecoded() || (VerifyOnly && !DecodedProblem(source->TempWavName).isEmpty()))
      continue;
    if (!haveRate) {
      firstRate = source->SampleRate;
      haveRate = true;
    } else if (source->SampleRate != firstRate) {
      Lane.SameRate = false;
    }
    Lane.Decoded.append(source);
  }
}

// Up to the encoder's start; false when it could not be started.
bool TMP4::StartEncode(TLane &Lane) {
  PrepareEncode(Lane);
  EncodingStarts(Lane);
  return Lane.Runner.Start(QStringLiteral("encoding to MP4..."), Lane.EncoderCommand, false,
                           QStringLiteral("0"));
}

void TMP4::PrepareEncode(TLane &Lane) {
  // Taken now rather than before the decoding: another run may have made the file meanwhile.
  // Under --overwrite the name asked for is kept, whatever lies there: the new file replaces
  // it only once whole.
  Lane.OutputName = Replace ? Lane.Names.Name : Lane.Names.Reserve();
  const QString folder = FolderWithSlash(Lane.OutputName);
  // What a run killed while it encoded or tagged left in this folder.
  if (!sweptFolders_.contains(folder)) {
    sweptFolders_.insert(folder);
    RemoveAbandonedFiles(folder, WorkPrefix(), std::chrono::minutes(1));
  }
  Lane.WorkName = WorkNameFor(Lane.OutputName);
  if (blockFiles_.Active())
    Lane.BlocksFile = blockFiles_.NewFile();
  BuildEncoderCommand(Lane);
  AppendToClipboard(Lane.EncoderCommand);
}

void TMP4::EncodingStarts(TLane &Lane) {
  Lane.State = TLane::TState::Encoding;
  Lane.StepPercent = 0;
  Lane.Runner.OnRead = [this, &Lane](TObject *) { EncoderRead(Lane); };
  Publish(Lane);
  Raise(OnStart, this);
}

// After the encoder: true when its file is there to be tagged.
bool TMP4::EncodeEnded(TLane &Lane, bool Ran) {
  const TCons &cons = Lane.Runner;
  if (Abort) {
    RemoveOutput(Lane.WorkName);
    return false;
  }
  Lane.WorkLock.Lock(Lane.WorkName);
  Lane.EncoderRows = cons.Lines;
  TEncodedRate rate{Lane.OutputName};
  if (Ran && cons.ExitCode == 0 && ReadAverageRate(cons.Lines, rate))
    Result.Rates.push_back(rate);
  Publish(Lane);
  Raise(OnEncoded, this);
  if (!Ran) {
    Result.Fail(TRunOutcome::EncoderNotStarted,
                QStringLiteral("The encoder neroAacEnc.exe could not be started."));
    return false;
  }
  // Only a file the encoder vouches for is tagged: after a failure the name may hold nothing,
  // or a file another run made there meanwhile.
  if (cons.ExitCode != 0 || !FileExists(Lane.WorkName)) {
    Result.Fail(TRunOutcome::EncoderFailed, EncoderFailure(Lane));
    return false;
  }
  return true;
}

void TMP4::AfterEncoder(TLane &Lane, bool Ran) {
  if (!EncodeEnded(Lane, Ran)) {
    EndLane(Lane, false);
    return;
  }
  const auto tagged = [this, &Lane](bool ran) {
    TagEnded(Lane, ran);
    EndLane(Lane, TagResult(Lane));
  };
  if (StartTag(Lane))
    AddStep(Lane.Runner, [tagged] { tagged(true); });
  else
    tagged(false);
}

// The batch's result once the tagger has ended.
bool TMP4::TagResult(const TLane &Lane) {
  if (Abort)
    return false; // the tagging step has removed the file
  // The file is left as the encoder made it, but a run that lost its chapters is not done.
  if (!Lane.Tagged) {
    QStringList why{QStringLiteral("The tagger neroAacTag.exe failed (%1); the MP4 file may "
                                   "lack its tags and chapters:")
                        .arg(EndedHow(Lane.Runner)),
                    Lane.OutputName};
    why.append(ToolErrorRows(Lane.Runner.Lines));
    Result.Fail(TRunOutcome::TaggingFailed, why);
    return false;
  }
  return true;
}

void TMP4::EndLane(TLane &Lane, bool Result) {
  for (TBase *source : std::as_const(Lane.Batch)) {
    SourcesInWork.removeOne(source->FileName);
    // Its file is done with: the disk gets its room back while the others work on.
    source->DeleteTempWav();
    source->OnProgress = nullptr; // bound to this lane, which ends with the run
  }
  for (const QString &made : std::as_const(Lane.Made))
    QFile::remove(made);
  Lane.Folder.reset();
  // A file the run could not give its name (stopped, or failed) goes; none is left hidden.
  if (!Lane.WorkName.isEmpty() && FileExists(Lane.WorkName))
    RemoveOutput(Lane.WorkName);
  Lane.WorkLock.Release();
  Lane.Names.Release();
  Lane.Decoded.clear();
  Lane.State = TLane::TState::Done;
  Lane.Result = Result;
  Publish(Lane);
}

// The encoder's own reason: its "Error:" rows to the end of its screen, naming the sources
// the user queued rather than their temporary WAV files.
QStringList TMP4::EncoderFailure(const TLane &Lane) const {
  const TCons &runner = Lane.Runner;
  QStringList why{QStringLiteral("The encoder ended without making the MP4 file:"),
                  Lane.OutputName};
  QStringList rows = ToolErrorRows(runner.Lines);
  if (rows.isEmpty()) {
    if (runner.ExitCode != 0)
      why.append(u'(' + EndedHow(runner) + u')');
    return why;
  }
  for (QString &row : rows) {
    row.replace(Lane.WorkName, Lane.OutputName);
    for (std::size_t i = 0; i < Lane.Inputs.size(); ++i)
      if (!Lane.Inputs[i].isEmpty())
        row.replace(Lane.Inputs[i], Lane.Batch[qsizetype(i)]->FileName);
    for (const TBase *source : std::as_const(Lane.Decoded))
      if (source->TempWavName != source->FileName)
        row.replace(source->TempWavName, source->FileName);
  }
  return why + rows;
}

QString TMP4::WorkPrefix() { return QStringLiteral(".~ÑQ"); }

QString TMP4::WorkNameFor(const QString &Output) {
  const QString folder = FolderWithSlash(Output);
  const qsizetype dot = Output.lastIndexOf(u'.');
  // The encoder takes its container from the extension.
  const QString ext = dot > folder.size() ? Output.mid(dot) : QString();
  std::random_device seed;
  for (;;) {
    const QString name = folder + WorkPrefix() +
                         QStringLiteral("%1").arg(seed(), 8, 16, QChar(u'0')).toUpper() + ext;
    struct stat st;
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
      return name;
  }
}

// The tagged file takes its name; false when no name could be given to it (it stays where it
// is, and is removed when the lane ends). Only when replacing does it go over a file there.
bool TMP4::GiveName(TLane &Lane) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray from = QFile::encodeName(Lane.WorkName);
    const QByteArray to = QFile::encodeName(Lane.OutputName);
    if (Replace)
      return ::rename(from.constData(), to.constData()) == 0;
    // Never over a file that came to the name meanwhile.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno == EINVAL || errno == ENOSYS) {
      // No such rename on this file system: a link refuses an existing name as well.
      if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
      }
    }
    if (errno != EEXIST)
      return false;
    Lane.OutputName = Lane.Names.Reserve();
  }
  return false;
}

void TMP4::RemoveOutput(const QString &Name) {
  if (FileExists(Name))
    QFile::remove(Name);
}

void TMP4::RequestAbort() {
  Abort = true;
  for (const TStep &step : steps_)
    step.Runner->Stop();
}

void TMP4::BuildEncoderCommand(TLane &Lane) const {
  Lane.EncoderCommand = QuoteText(env_.ToolPath(QStringLiteral("neroAacEnc.exe"))) + u' ';
  // Before the options, which may name their own.
  Lane.EncoderThreads = EncoderThreads();
  if (Lane.EncoderThreads > 0) {
    Lane.EncoderCommand += QStringLiteral("-threads %1 ").arg(Lane.EncoderThreads);
    if (!spareCores_.File().isEmpty())
      Lane.EncoderCommand += QStringLiteral("-pool ") + QuoteText(spareCores_.File()) + u' ';
  }
  Lane.EncoderCommand += EncoderOptions + SampleRateOptions(SampleRate);
  if (!Lane.BlocksFile.isEmpty())
    Lane.EncoderCommand += QStringLiteral(" -loudness-blocks ") + QuoteText(Lane.BlocksFile);
  else if (ReplayGain)
    Lane.EncoderCommand += QStringLiteral(" -loudness");
  if (Lane.Pipelined) {
    // Every source from the first decoded one, each removed once encoded: a decoded copy, or
    // a link to a WAV source.
    Lane.EncoderCommand += QStringLiteral(" -wait");
    for (qsizetype i = 0; i < Lane.Batch.size(); ++i)
      if (!Lane.Inputs[std::size_t(i)].isEmpty())
        Lane.EncoderCommand += QStringLiteral(" -if ") + QuoteText(Lane.Inputs[std::size_t(i)]) +
                               QStringLiteral(" -remove");
  } else {
    for (TBase *source : std::as_const(Lane.Decoded)) {
      Lane.EncoderCommand += QStringLiteral(" -if ") + QuoteText(source->TempWavName);
      if (source->RangeFrom > 0)
        Lane.EncoderCommand += QStringLiteral(" -from %1").arg(source->RangeFrom);
      if (source->RangeTo >= 0)
        Lane.EncoderCommand += QStringLiteral(" -to %1").arg(source->RangeTo);
    }
  }
  // The encoder keeps room for the cover the tagger will get, which it then writes in place.
  QString cover = FileTags.Cover;
  for (const TBase *source : std::as_const(Lane.Decoded))
    if (cover.isEmpty())
      cover = source->Tags.Cover;
  if (const std::int64_t size = cover.isEmpty() ? 0 : FileSize(cover); size > 0)
    Lane.EncoderCommand += QStringLiteral(" -tagroom %1").arg(size);
  Lane.EncoderCommand += QStringLiteral(" -of ") + QuoteText(Lane.WorkName);
}

void TMP4::AppendToClipboard(const QString &Command) {
  if (Clipboard)
    Clipboard->SetText(Clipboard->GetText() + QStringLiteral("\n#####") + Command + u'\n');
}

void TMP4::SourceProgress(TLane &Lane, TBase &Source) {
  Source.Abort = Abort;
  Lane.Current = &Source;
  Lane.StepPercent = Source.Percent;
  Percent = Shown(Lane);
  Publish(Lane);
  Raise(OnProgress, this);
}

void TMP4::EncoderRead(TLane &Lane) {
  const std::optional<std::int32_t> percent = EncoderPercent(Lane.Runner.Lines, Lane.TotalSeconds);
  if (!percent)
    return;
  Lane.StepPercent = *percent;
  Percent = Shown(Lane);
  Publish(Lane);
  Raise(OnProgress, this);
}

QString TMP4::QuoteText(const QString &Text) { return QuotedArgument(Text); }

void TMP4::ClearAll(bool /*OwnsObjects*/) {
  DropSteps();
  CurrentTags = nullptr;
  Batch.clear();
  Decoded.clear();
  for (const auto &source : Sources)
    source->DeleteTempWav();
  Sources.clear();
  cueImages_.clear();
  blockFiles_.Clear();
}
