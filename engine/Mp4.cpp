#include "engine/Mp4.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "engine/Mp4Lane.h"
#include "engine/SourceFactory.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/LockedFile.h"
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

// Why a decoded file would not convert, empty when it would: the encoder needs a rate, a
// channel count and samples, as many as the header promises. A conversion hears it from the
// encoder; a verify run has no encoder, so the job asks this instead.
QString DecodedProblem(const QString &Wav) {
  TWavInfo info;
  info.SetFileName(Wav);
  if (!info.IsValid())
    return QStringLiteral("The decoded file is no WAV file.");
  if (info.GetSampleRate() == 0)
    return QStringLiteral("The decoded file has a sample rate of 0.");
  if (info.GetChannels() == 0)
    return QStringLiteral("The decoded file has no channels.");
  if (info.GetAudioBytes() <= 0)
    return QStringLiteral("The decoded file holds no samples.");
  if (info.GetMissingBytes() > 0)
    return QStringLiteral("The decoded file is cut short: %1 of %2 data bytes.")
        .arg(info.GetAudioBytes() - info.GetMissingBytes())
        .arg(info.GetAudioBytes());
  return QString();
}

bool IsBlank(QChar c) { return c.unicode() <= 32; }

// Words of an encoder row: blanks and commas separate them, a run of blanks counts once, and
// a part in double quotes is one word without its quotes.
QStringList SplitWords(const QString &Row) {
  QStringList words;
  qsizetype i = 0;
  const qsizetype n = Row.size();
  while (i < n && IsBlank(Row[i]))
    ++i;
  while (i < n) {
    QString word;
    while (i < n && !IsBlank(Row[i]) && Row[i] != u',') {
      if (Row[i] == u'"') {
        ++i;
        while (i < n) {
          if (Row[i] == u'"') {
            if (i + 1 < n && Row[i + 1] == u'"') {
              word += u'"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          word += Row[i++];
        }
      } else {
        word += Row[i++];
      }
    }
    words.append(word);
    while (i < n && IsBlank(Row[i]))
      ++i;
    if (i < n && Row[i] == u',') {
      ++i;
      while (i < n && IsBlank(Row[i]))
        ++i;
    }
  }
  return words;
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

bool TMP4::AddSrcFile(const QString &FileName) {
  std::unique_ptr<TBase> source = CreateSource(TBase::LowerExt(FileName));
  if (!source)
    return false;
  source->SetSourceFile(FileName);
  source->UseFileNameAsTitle = UseFileNameAsTitle;
  if (!source->CheckSource())
    return false;
  Sources.push_back(std::move(source));
  return true;
}

bool TMP4::DoConvert(int Mode) {
  // A run killed outright (kill -9, a crash, a power cut) could not clear its files.
  RemoveAbandonedFiles(TempFolder(), QStringLiteral("~ÑQ"), std::chrono::minutes(1));
  Result = TRunResult{};
  Result.VerifyOnly = VerifyOnly;
  Result.Accepted = int(Sources.size());
  Cons.Abort = Abort;
  // However the run ends, even by an exception from a handler, no tool of it is left at work
  // and no temporary file of it is left behind.
  struct ClearGuard {
    TMP4 &Job;
    ~ClearGuard() { Job.ClearAll(true); }
  } guard{*this};
  bool result = false;
  if (Mode == 0) {
    for (const auto &source : Sources)
      Batch.append(source.get());
    OutputDir = FolderWithSlash(OutputDir);
    NameMaker.Name = OutputDir + ChangeExt(FileNamePart(OutputName), OutputExt);
    OutputName = NameMaker.UniqueName();
    result = Convert();
    Batch.clear();
  } else if (Mode == 1) {
    OutputDir = FolderWithSlash(OutputDir);
    // No batch may run, and then no batch would set it; a stale value must not claim mixed
    // rates.
    if (Sources.empty())
      SameRate = true;
    if (JobCount() > 1 && Sources.size() > 1)
      result = ConvertSideBySide();
    else
      for (const auto &source : Sources) {
        Batch = {source.get()};
        NameMaker.Name = OutputDir + WantedName(source->FileName);
        OutputName = NameMaker.UniqueName();
        result = Convert();
        Batch.clear();
      }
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

bool TMP4::Convert() {
  const bool result = ConvertBatch();
  NameMaker.Release();
  Decoded.clear();
  Phase = 0;
  decoding_ = nullptr;
  return result;
}

bool TMP4::ConvertBatch() {
  TotalSeconds = 0;
  SameRate = true;
  if (!DecodeBatch())
    return false;
  CheckRates();
  if (!SameRate) {
    Result.Fail(TRunOutcome::MixedRates);
    return false;
  }
  if (Decoded.isEmpty() || VerifyOnly)
    return true;
  return EncodeAndTag();
}

// False when the run was stopped during a decoding.
bool TMP4::DecodeBatch() {
  if (JobCount() > 1 && Batch.size() > 1 && !lane_)
    return DecodeSideBySide();
  for (TBase *source : std::as_const(Batch)) {
    BeginSource(source);
    decoding_ = source;
    source->Decode();
    decoding_ = nullptr;
    if (Abort) {
      if (FileExists(source->TempWavName))
        source->DeleteTempWav();
      return false;
    }
    EndSource(source);
  }
  return true;
}

// Up to the raising of OnStart before a source is decoded.
void TMP4::BeginSource(TBase *Source) {
  ErrorLines.clear();
  Source->KeepsCover = !VerifyOnly;
  Source->ReadTags();
  CurrentTags = &Source->Tags;
  Source->OnProgress = [this](TObject *sender) { SourceProgress(sender); };
  Phase = Source->Kind;
  SourceName = Source->FileName;
  Percent = Shown(0);
  Raise(OnStart, this);
}

// From a source's decoding to the raising of its OnDecoded.
void TMP4::EndSource(TBase *Source) {
  CurrentTags = &Source->Tags;
  Phase = Source->Kind;
  SourceName = Source->FileName;
  const std::int64_t total = std::int64_t(TotalSeconds) + std::max(Source->GetDuration(), 0);
  TotalSeconds = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
  DecodeFailed = Source->HasError;
  ErrorLines = DecodeFailed ? Source->Errors : QStringList();
  // A missing tool leaves no file and no error flag, so the file itself is checked too.
  TSourceResult decoded{Source->FileName, !Source->HasError && Source->CheckDecoded(),
                        Source->Errors, Source->Notes};
  if (decoded.Decoded && VerifyOnly) {
    const QString problem = DecodedProblem(Source->TempWavName);
    decoded.Decoded = problem.isEmpty();
    if (!decoded.Decoded)
      decoded.ErrorLines.append(problem);
  }
  Result.Sources.push_back(decoded);
  Raise(OnDecoded, this);
}

// Fills Decoded with the usable decoded files; SameRate false when their rates differ.
void TMP4::CheckRates() {
  bool haveRate = false;
  std::uint32_t firstRate = 0;
  for (TBase *source : std::as_const(Batch)) {
    if (!source->CheckDecoded() || (VerifyOnly && !DecodedProblem(source->TempWavName).isEmpty()))
      continue;
    if (!haveRate) {
      firstRate = source->SampleRate;
      haveRate = true;
    } else if (source->SampleRate != firstRate) {
      SameRate = false;
    }
    Decoded.append(source);
  }
}

bool TMP4::EncodeAndTag() {
  const bool ran = StartEncode();
  if (ran)
    runner_->Complete();
  if (!EncodeEnded(ran))
    return false;
  DoTag();
  return TagResult();
}

// Up to the encoder's start; false when it could not be started.
bool TMP4::StartEncode() {
  // Taken now rather than before the decoding: another run may have made the file meanwhile.
  OutputName = names_->Reserve();
  BuildEncoderCommand();
  Phase = 10;
  AppendToClipboard();
  runner_->OnRead = [this](TObject *sender) { EncoderRead(sender); };
  Raise(OnStart, this);
  return runner_->Start(QStringLiteral("encoding to MP4..."), EncoderCommand, false,
                        QStringLiteral("0"));
}

// After the encoder: true when its file is there to be tagged.
bool TMP4::EncodeEnded(bool Ran) {
  TCons &cons = *runner_;
  if (Abort) {
    RemoveOutput();
    return false;
  }
  TEncodedRate rate{OutputName};
  if (Ran && cons.ExitCode == 0 && ReadAverageRate(cons.Lines, rate))
    Result.Rates.push_back(rate);
  Raise(OnEncoded, this);
  if (!Ran) {
    Result.Fail(TRunOutcome::EncoderNotStarted,
                QStringLiteral("The encoder neroAacEnc.exe could not be started."));
    return false;
  }
  // Only a file the encoder vouches for is tagged: after a failure the name may hold nothing,
  // or a file another run made there meanwhile.
  if (cons.ExitCode != 0 || !FileExists(OutputName)) {
    Result.Fail(TRunOutcome::EncoderFailed, EncoderFailure());
    return false;
  }
  return true;
}

// The batch's result once the tagger has ended.
bool TMP4::TagResult() {
  if (Abort)
    return false; // the tagging step has removed the file
  // The file is left as the encoder made it, but a run that lost its chapters is not done.
  if (!tagged_) {
    Result.Fail(TRunOutcome::TaggingFailed,
                QStringLiteral("The tagger neroAacTag.exe failed (exit code %1); the MP4 file may "
                               "lack its tags and chapters:\n")
                        .arg(runner_->ExitCode) +
                    OutputName);
    return false;
  }
  return true;
}

// The encoder's own reason: its "Error:" rows to the end of its screen, naming the sources
// the user queued rather than their temporary WAV files.
QString TMP4::EncoderFailure() const {
  const TCons &Cons = *runner_;
  QString why = QStringLiteral("The encoder ended without making the MP4 file:\n") + OutputName;
  const auto first = std::find_if(Cons.Lines.begin(), Cons.Lines.end(), [](const QString &row) {
    return row.trimmed().startsWith(QStringLiteral("Error:"));
  });
  if (first == Cons.Lines.end()) {
    if (Cons.ExitCode != 0)
      why += QStringLiteral("\n(exit code %1)").arg(Cons.ExitCode);
    return why;
  }
  constexpr qsizetype MaxRows = 12; // a tool that floods its screen still gives a readable box
  const qsizetype at = first - Cons.Lines.begin();
  for (QString row : Cons.Lines.mid(at, MaxRows)) {
    for (const TBase *source : std::as_const(Decoded))
      if (source->TempWavName != source->FileName)
        row.replace(source->TempWavName, source->FileName);
    why += u'\n' + row.trimmed();
  }
  return why;
}

void TMP4::RemoveOutput() {
  if (FileExists(OutputName))
    QFile::remove(OutputName);
}

void TMP4::RequestAbort() {
  Abort = true;
  for (const TStep &step : steps_)
    step.Runner->Stop();
  if (decoding_) {
    decoding_->Abort = true;
    decoding_->Cons.Abort = true;
  } else {
    Cons.Abort = true;
  }
}

void TMP4::BuildEncoderCommand() {
  EncoderCommand =
      QuoteText(env_.ToolPath(QStringLiteral("neroAacEnc.exe"))) + u' ' + EncoderOptions;
  for (TBase *source : std::as_const(Decoded))
    EncoderCommand += QStringLiteral(" -if ") + QuoteText(source->TempWavName);
  EncoderCommand += QStringLiteral(" -of ") + QuoteText(OutputName);
}

void TMP4::AppendToClipboard() {
  if (Clipboard)
    Clipboard->SetText(Clipboard->GetText() + QStringLiteral("\n#####") + EncoderCommand + u'\n');
}

void TMP4::SourceProgress(TObject *Sender) {
  auto *source = static_cast<TBase *>(Sender);
  source->Abort = Abort;
  Phase = source->Kind;
  Percent = Shown(source->Percent);
  Raise(OnProgress, this);
}

void TMP4::EncoderRead(TObject *Sender) {
  TCons &Cons = Sender ? *static_cast<TCons *>(Sender) : *runner_;
  Cons.Abort = Abort;
  if (Cons.Lines.size() <= 5)
    return;
  const QStringList words = SplitWords(Cons.Lines.last());
  if (words.size() < 2 || words[1].isEmpty())
    return;
  const QString &figure = words[1];
  if (!std::all_of(figure.begin(), figure.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return;
  bool ok = false;
  const qlonglong seconds = figure.toLongLong(&ok);
  if (!ok || seconds > INT32_MAX || TotalSeconds <= 0)
    return;
  const double value = std::clamp(double(seconds) * 100.0 / TotalSeconds + 0.5, 0.0, 100.0);
  Percent = Shown(static_cast<std::int32_t>(std::trunc(value)));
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
}
