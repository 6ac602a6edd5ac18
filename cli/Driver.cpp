#include "cli/Driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Escape.h"
#include "cli/OutputPlan.h"
#include "cli/StdStreams.h"
#include "platform/Text.h"
#include "sources/Wavinfo.h"

volatile std::sig_atomic_t TCliDriver::Interrupted = 0;

namespace {
QString FilePart(const QString &Path) { return Path.mid(Path.lastIndexOf(u'/') + 1); }

// m:ss, or h:mm:ss from an hour on.
QString Clock(qint64 Seconds) {
  const QString ms =
      QStringLiteral("%1:%2").arg(Seconds / 60 % 60).arg(Seconds % 60, 2, 10, QChar(u'0'));
  if (Seconds < 3600)
    return QStringLiteral("%1:%2").arg(Seconds / 60).arg(Seconds % 60, 2, 10, QChar(u'0'));
  return QString::number(Seconds / 3600) + u':' + ms.rightJustified(5, u'0');
}

// False when the bytes did not all get out.
bool Write(std::FILE *Stream, const std::string &Bytes) {
  const bool written = std::fwrite(Bytes.data(), 1, Bytes.size(), Stream) == Bytes.size();
  return std::fflush(Stream) == 0 && written;
}
} // namespace

TCliDriver::TCliDriver(const TCliOptions &Options, TEnvironment &Env)
    : options_(Options), env_(Env), job_(env_, &clipboard_) {
  env_.ProcessMessages = [this] { Pump(); };
  // A terminal that takes no escape sequences gets no line rewritten in place.
  const char *term = std::getenv("TERM");
  terminal_ = isatty(STDERR_FILENO) == 1 && term && *term && std::strcmp(term, "dumb") != 0;
  job_.OnStart = [this](TObject *s) { JobStart(s); };
  job_.OnProgress = [this](TObject *s) { JobProgress(s); };
  job_.OnDecoded = [this](TObject *s) { JobDecoded(s); };
  job_.OnEncoded = [this](TObject *s) { JobEncoded(s); };
  job_.OnTagStart = [this](TObject *s) { JobTagStart(s); };
  job_.OnTagged = [this](TObject *s) { JobTagged(s); };
}

TCliDriver::~TCliDriver() { env_.ProcessMessages = nullptr; }

void TCliDriver::Out(const QString &Line) {
  // Standard output then carries the MP4 file alone.
  if (options_.ToStdout)
    return;
  EndProgressLine();
  // A reader that went away (| head) is no failure; a result that could not be written is.
  if (!Write(stdout, EscapeControls(UnicodeToAnsi(Line)) + '\n') && errno != EPIPE &&
      outError_ == 0)
    outError_ = errno != 0 ? errno : EIO;
}

void TCliDriver::Err(const std::string &Line) {
  std::fflush(stdout);
  EndProgressLine();
  // One line, whatever the names in it hold: a newline of theirs is shown escaped.
  Write(stderr, EscapeControls(Line) + '\n');
}

void TCliDriver::Err(const QString &Line) { Err(UnicodeToAnsi(Line)); }

void TCliDriver::Err(const QStringList &Lines) {
  for (const QString &line : Lines)
    Err(line);
}

void TCliDriver::NotConverted(const std::string &Name, const QString &Why) {
  Err("vorlix-cli: " + Name + ": " + UnicodeToAnsi(Why));
  refused_.push_back({Name, Why});
}

void TCliDriver::Log(const QString &Text) {
  if (!options_.Quiet)
    Err(Text);
}

void TCliDriver::Refuse(const QString &Name, const QString &Why) {
  NotConverted(UnicodeToAnsi(Name), Why);
}

int TCliDriver::Run() {
  for (const std::string &note : options_.Warnings)
    if (!options_.Quiet)
      Err(note);
  for (const TCliRefusal &refusal : options_.Refused)
    NotConverted(refusal.Name, refusal.Reason);
  TCliOptions planned = options_;
  if (!StandInFiles(planned))
    return 1;
  for (TCliBatch &batch : PlanBatches(planned, env_)) {
    Pump();
    if (abortFlag_)
      break;
    const QString made = batch.Output;
    RunBatch(std::move(batch));
    if (options_.ToStdout)
      SendOutput(made);
  }
  return Finish();
}

// The job reads files and makes one: standard input and output stand in temporary ones,
// in the run's own folder, which a later run sweeps when this one is killed.
bool TCliDriver::StandInFiles(TCliOptions &Planned) {
  QString error;
  const bool needed =
      options_.ToStdout || std::any_of(Planned.Files.begin(), Planned.Files.end(),
                                       [](const TCliSource &source) { return source.FromStdin; });
  if (needed && !(runFolder_ = RunFolder::Acquire(error)) && options_.ToStdout) {
    Err(error);
    return false;
  }
  for (TCliSource &source : Planned.Files)
    if (source.FromStdin &&
        (!runFolder_ || (source.Path = KeepStandardInput(runFolder_->Path(), error)).isEmpty()))
      NotConverted("-", error);
  std::erase_if(Planned.Files, [](const TCliSource &source) { return source.Path.isEmpty(); });
  if (!options_.ToStdout)
    return true;
  // One file, whatever its name: a template's would have no folder to go below.
  Planned.Output = runFolder_->Path() + QStringLiteral("stdout") + options_.OutputExt;
  Planned.OutputIsFolder = false;
  Planned.NameTemplate.clear();
  return true;
}

void TCliDriver::SendOutput(const QString &File) {
  if (abortFlag_ || !QFileInfo::exists(File) || !job_.Result.SavedFiles.contains(File))
    return;
  QString error;
  if (!SendToStandardOutput(File, error)) {
    failed_ = true;
    Err(error);
    return;
  }
  Log(QStringLiteral("Saved: standard output"));
}

// An output that exists is left alone with --skip-existing: its sources are skipped, named.
bool TCliDriver::Skips(const QString &Output) {
  struct stat st {};
  if (!options_.SkipExisting || options_.VerifyOnly ||
      ::lstat(QFile::encodeName(Output).constData(), &st) != 0)
    return false;
  ++skipped_;
  Log(QStringLiteral("Skipped: ") + Output + QStringLiteral(" exists"));
  return true;
}

bool TCliDriver::MakeFolderOf(const QString &Output,
                              const std::vector<const TCliSource *> &Sources) {
  if (options_.VerifyOnly)
    return true;
  const QString folder = Output.left(Output.lastIndexOf(u'/') + 1);
  std::error_code error;
  std::filesystem::create_directories(UnicodeToAnsi(folder), error);
  if (!error)
    return true;
  Err(QStringLiteral("The output folder cannot be made: ") + folder + QStringLiteral(": ") +
      QString::fromLocal8Bit(error.message()));
  for (const TCliSource *source : Sources)
    Refuse(source->Path, QStringLiteral("the output folder cannot be made"));
  return false;
}

void TCliDriver::RunBatch(TCliBatch Batch) {
  if (Batch.Mode == 0) {
    if (Skips(Batch.Output) || !MakeFolderOf(Batch.Output, Batch.Sources))
      return;
  } else {
    std::vector<const TCliSource *> kept;
    for (const TCliSource *source : Batch.Sources) {
      const QString &output = Batch.Outputs[source];
      if (!Skips(output) && MakeFolderOf(output, {source}))
        kept.push_back(source);
    }
    Batch.Sources = kept;
  }
  if (Batch.Sources.empty())
    return;
  const QFileInfo out(Batch.Output);
  job_.SetOutputDir(Batch.Mode == 0 ? out.absolutePath() + u'/' : QString());
  job_.SetOutputName(Batch.Mode == 0 ? out.fileName() : QString());
  job_.NamedOutputs.clear();
  job_.Replace = options_.Overwrite;
  job_.FileTags = CommandLineTags(options_);
  job_.OutputExt = options_.OutputExt;
  job_.Abort = abortFlag_;
  job_.UseFileNameAsTitle = options_.TitleFromName;
  job_.AllowShort = options_.AllowShort;
  job_.VerifyOnly = options_.VerifyOnly;
  job_.SetEncoderOptions(options_.EncoderOptions);
  job_.Jobs = options_.Jobs;
  job_.TempLimit = std::int64_t(options_.TempLimitMiB) << 20;
  job_.SampleRate = options_.SampleRate;
  job_.CoverMax = options_.CoverMax;
  job_.ReplayGain = options_.ReplayGain;
  job_.ClearAll(true);
  sideStarted_ = false;
  encoding_ = false;
  for (const TCliSource *source : Batch.Sources) {
    if (!AddToJob(*source))
      continue;
    // The job knows its sources by their names: a track's is its own, not its sheet's.
    const QString &name = job_.Sources.back()->FileName;
    numbers_[name] = ++numbered_;
    if (Batch.Outputs.contains(source))
      job_.NamedOutputs[name] = Batch.Outputs[source];
  }
  if (job_.Sources.empty())
    return;
  job_.DoConvert(Batch.Mode);
  job_.ClearAll(true);
  EndProgressLine();
  TakeResult(job_.Result, Batch.Mode);
}

bool TCliDriver::AddToJob(const TCliSource &Source) {
  if (Source.Track > 0) {
    if (job_.AddCueTrack(Source.Path, Source.Track))
      return true;
    Refuse(Source.Path, job_.CueError);
    return false;
  }
  if (job_.AddSrcFile(Source.Path))
    return true;
  Refuse(Source.Path, QFileInfo(Source.Path).size() < TWavInfo::GetHeaderSize()
                          ? QStringLiteral("too short")
                          : QStringLiteral("not a WAV/FLAC/MP3/APE file"));
  return false;
}

void TCliDriver::TakeResult(const TRunResult &Result, int Mode) {
  accepted_ += Result.Accepted;
  failedDecodes_ += Result.FailedDecodes();
  for (const TSourceResult &source : Result.Sources) {
    if (source.Decoded) {
      if (Result.VerifyOnly && Result.Succeeded()) {
        ++verified_;
        Out(source.FileName);
      }
      continue;
    }
    // Named when it happened.
    refused_.push_back({UnicodeToAnsi(source.FileName), source.FailureReason()});
  }
  if (Result.Outcome == TRunOutcome::Aborted)
    return;
  for (const QString &note : Result.AlbumNotes)
    Err(note);
  if (!Result.VerifyOnly)
    for (const TSourceResult &source : Result.Sources)
      if (source.Decoded && !converted_.contains(source.FileName))
        Refuse(source.FileName,
               Result.Outcome == TRunOutcome::MixedRates ? QStringLiteral("mixed sample rates")
               : Result.Outcome == TRunOutcome::SourcesLost
                   ? QStringLiteral("the combined file lost another source (its reason above)")
                   : QStringLiteral("the encoder failed (its reason above)"));
  if (!Result.Succeeded()) {
    failed_ = true;
    Err(Result.MessageLines());
    return;
  }
  if (Result.VerifyOnly)
    return;
  const int expected = Mode == 0 ? (Result.FailedDecodes() < Result.Accepted ? 1 : 0)
                                 : Result.Accepted - Result.FailedDecodes();
  const int saved = int(Result.SavedFiles.size());
  if (saved < expected) {
    failed_ = true;
    Err(expected == 1
            ? QStringLiteral("No MP4 file was made.")
            : QStringLiteral("Only %1 of %2 MP4 files were made.").arg(saved).arg(expected));
  }
}

int TCliDriver::Finish() {
  EndProgressLine();
  if (abortFlag_) {
    Err(std::string("Aborted"));
    return 128 + stopSignal_;
  }
  if (options_.VerifyOnly && verified_ > 0)
    Log(QStringLiteral("Verified %1 file(s).").arg(verified_));
  if (failedDecodes_ > 0)
    Err(QStringLiteral("%1 of %2 file(s) could not be decoded.")
            .arg(failedDecodes_)
            .arg(accepted_));
  if (accepted_ == 0 && skipped_ == 0)
    Err(QStringLiteral("None of the files was accepted for conversion."));
  if (!refused_.empty()) {
    Err(std::to_string(refused_.size()) + " file(s) not converted:");
    for (const TCliRefusal &refusal : refused_)
      Err("  " + refusal.Name + ": " + UnicodeToAnsi(refusal.Reason));
  }
  // As coreutils do: results that could not be written are a failure.
  if (outError_ == 0 && std::fflush(stdout) != 0 && errno != EPIPE)
    outError_ = errno != 0 ? errno : EIO;
  if (outError_ != 0)
    Err("vorlix-cli: write error: standard output: " + std::string(std::strerror(outError_)));
  return failed_ || !refused_.empty() || (accepted_ == 0 && skipped_ == 0) || outError_ != 0 ? 1
                                                                                             : 0;
}

// Called by the runner once per poll: the place where a Ctrl-C becomes the abort request,
// as the window's Abort button is handled between polls.
void TCliDriver::Pump() {
  if (Interrupted && !abortFlag_) {
    abortFlag_ = true;
    stopSignal_ = Interrupted;
    Log(QStringLiteral("Aborting..."));
    job_.RequestAbort();
  }
}

QString TCliDriver::Count() const {
  if (!job_.SideBySide())
    return QString::number(current_);
  int low = 0;
  int high = 0;
  for (const QString &name : job_.SourcesInWork) {
    const int number = numbers_.value(name);
    low = low == 0 ? number : std::min(low, number);
    high = std::max(high, number);
  }
  if (high == 0)
    return lastCount_.isEmpty() ? QString::number(current_) : lastCount_;
  return low == high ? QString::number(low) : QStringLiteral("%1-%2").arg(low).arg(high);
}

void TCliDriver::ShowProgress(const QString &Word, int Value) {
  const QString count = Count();
  if (options_.Quiet || abortFlag_ || (!terminal_ && !options_.Progress) ||
      (Value == lastPercent_ && job_.Phase == lastPhase_ && count == lastCount_))
    return;
  lastPercent_ = Value;
  lastPhase_ = job_.Phase;
  lastCount_ = count;
  QString text =
      QStringLiteral("[%1/%2] %3 %4%").arg(count).arg(options_.Files.size()).arg(Word).arg(Value);
  // Side by side the figure is the share of all the work, so the time is the whole run's.
  const qint64 elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - (job_.SideBySide() ? sideStart_ : stepStart_))
          .count();
  if (Value > 0 && Value < 100 && elapsed > 0)
    text += QStringLiteral("  ") + Clock(elapsed * (100 - Value) / Value) + QStringLiteral(" left");
  // The text holds no outside bytes; only the line's own return and erase are controls.
  if (terminal_) {
    Write(stderr, "\r\x1b[K" + UnicodeToAnsi(text));
    progressShown_ = true;
  } else {
    Write(stderr, UnicodeToAnsi(text) + '\n');
  }
}

void TCliDriver::EndProgressLine() {
  if (progressShown_)
    Write(stderr, "\n");
  progressShown_ = false;
}

void TCliDriver::ToolRows(const QStringList &Rows) {
  if (!options_.Verbose || options_.Quiet)
    return;
  for (const QString &row : Rows)
    if (!row.trimmed().isEmpty())
      Err(QStringLiteral("  | ") + row);
}

void TCliDriver::JobStart(TObject *) {
  Pump();
  EndProgressLine();
  lastPercent_ = -1;
  stepStart_ = std::chrono::steady_clock::now();
  if (job_.SideBySide() && !sideStarted_) {
    sideStarted_ = true;
    sideStart_ = stepStart_;
  }
  if (job_.Phase == TMP4::Encoding)
    encoding_ = true;
  if (job_.Phase != TMP4::Encoding) {
    ++current_;
    Log(QStringLiteral("Decoding: ") + job_.SourceName);
    if (job_.CurrentTags && options_.Verbose)
      ShowTags(*job_.CurrentTags);
  } else {
    Log(QStringLiteral("Encoding: ") + job_.OutputName);
  }
}

// The tags that have a value, as the tagger gets them.
void TCliDriver::ShowTags(const TTagSet &Tags) {
  TTagSet set = Tags;
  std::erase_if(set.Entries, [](const TTag &tag) { return tag.Value.isEmpty(); });
  for (const QString &line : set.Lines())
    Log(QStringLiteral("  ") + line);
}

void TCliDriver::JobProgress(TObject *) {
  job_.Abort = abortFlag_;
  // Side by side one word for the whole line: it would flicker between the files' steps.
  const bool encoding = job_.SideBySide() ? encoding_ : job_.Phase == TMP4::Encoding;
  ShowProgress(encoding ? QStringLiteral("encoding") : QStringLiteral("decoding"), job_.Percent);
}

void TCliDriver::JobDecoded(TObject *) {
  const TSourceResult &source = job_.Result.Sources.back();
  for (const auto &queued : job_.Sources)
    if (queued->FileName == source.FileName)
      ToolRows(queued->Cons.Lines);
  if (!source.Decoded) {
    // Said when it happens, with -q too, and again in the list at the end.
    if (abortFlag_)
      return;
    Err("vorlix-cli: " + UnicodeToAnsi(source.FileName) + ": " +
        UnicodeToAnsi(source.FailureReason()));
    if (!options_.Verbose) // -v has shown them already
      for (const QString &row : source.ErrorLines)
        if (!row.trimmed().isEmpty())
          Log(QStringLiteral("  ") + row);
    return;
  }
  Log(QStringLiteral("Decoded: ") + source.FileName);
  // Not a failure, but something of the file is not carried: said also with -q.
  for (const QString &note : source.Notes)
    Err(note);
}

void TCliDriver::JobEncoded(TObject *) {
  ToolRows(job_.Cons.Lines);
  // Not a failure, but the file is not what was asked for: said also with -q.
  const std::vector<TEncodedRate> &rates = job_.Result.Rates;
  if (!rates.empty() && rates.back().FileName == job_.OutputName && rates.back().Short())
    Err(QStringLiteral("Average bit rate reached: ") + rates.back().Text() + QStringLiteral(": ") +
        job_.OutputName);
}

void TCliDriver::JobTagStart(TObject *) { Log(QStringLiteral("Tagging: ") + job_.OutputName); }

void TCliDriver::JobTagged(TObject *) {
  ToolRows(job_.Cons.Lines);
  // A value cut or a cover the tagger left out is no failure, but said also with -q.
  for (const QString &note : job_.Result.TagNotesOf(job_.OutputName))
    Err(note);
  const QString &name = job_.OutputName;
  if (job_.Result.UntaggedFiles.contains(name) || job_.Result.SavedFiles.contains(name))
    for (const TBase *source : std::as_const(job_.Decoded))
      converted_.insert(source->FileName);
  if (job_.Result.UntaggedFiles.contains(name)) {
    Err(QStringLiteral("Tagging failed, tags and chapters may be missing: ") + name);
  } else if (job_.Result.SavedFiles.contains(name) && !abortFlag_ && !options_.ToStdout) {
    const QString &asked = job_.NameMaker.Name;
    Log(QStringLiteral("Saved: ") + name +
        (asked == name ? QString()
                       : QStringLiteral(" (") + FilePart(asked) + QStringLiteral(" exists)")));
    Out(name);
  }
}
