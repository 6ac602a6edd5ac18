#include "cli/Driver.h"

#include <QFileInfo>
#include <unistd.h>

#include "platform/Text.h"

volatile std::sig_atomic_t TCliDriver::Interrupted = 0;

TCliDriver::TCliDriver(const TCliOptions &Options, const TEnvironment &Env)
    : Options(Options), Env(Env), Job(this->Env, &Clipboard) {
  this->Env.ProcessMessages = [this] { Pump(); };
  Terminal = isatty(STDOUT_FILENO) == 1;
  Job.OnStart = [this](TObject *s) { JobStart(s); };
  Job.OnProgress = [this](TObject *s) { JobProgress(s); };
  Job.OnDecoded = [this](TObject *s) { JobDecoded(s); };
  Job.OnEncoded = [this](TObject *s) { JobEncoded(s); };
  Job.OnTagStart = [this](TObject *s) { JobTagStart(s); };
  Job.OnTagged = [this](TObject *s) { JobTagged(s); };
}

void TCliDriver::Out(const QString &Text) {
  const std::string bytes = UnicodeToAnsi(Text);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void TCliDriver::Err(const QString &Text) {
  std::fflush(stdout);
  const std::string bytes = UnicodeToAnsi(Text);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

int TCliDriver::Run() {
  for (const QString &note : Options.Warnings)
    Err(note + u'\n');

  // Where the output goes, as the save dialog would have answered.
  QString outDir, outName;
  const QFileInfo first(Options.Files.first());
  if (Options.Mode == 0) {
    const QFileInfo out(Options.Output.isEmpty()
                            ? first.absolutePath() + u'/' + first.completeBaseName()
                            : Options.Output);
    outDir = out.absolutePath() + u'/';
    outName = out.fileName();
  } else {
    outDir = (Options.Output.isEmpty() ? first.absolutePath()
                                       : QFileInfo(Options.Output).absoluteFilePath()) +
             u'/';
    outName = first.fileName();
  }

  Job.SetOutputDir(outDir);
  Job.SetOutputName(outName);
  Job.OutputExt = Options.OutputExt;
  Job.Abort = AbortFlag;
  Job.UseFileNameAsTitle = Options.TitleFromName;
  Job.VerifyOnly = Options.VerifyOnly;
  Job.SetEncoderOptions(Options.EncoderOptions);
  Job.ClearAll(true);
  for (const QString &file : Options.Files)
    if (!Job.AddSrcFile(file))
      Err(QStringLiteral("Not accepted (missing, too short or not a valid audio file): ") + file +
          u'\n');
  Job.DoConvert(Options.Mode);
  Job.ClearAll(true);
  EndProgressLine();
  return Report(Job.Result);
}

int TCliDriver::Report(const TRunResult &Result) {
  // A script needs to hear of every file that failed, also when the others were converted.
  const int failedDecodes = Result.FailedDecodes();
  if (failedDecodes > 0)
    Err(QStringLiteral("%1 of %2 file(s) could not be decoded.\n")
            .arg(failedDecodes)
            .arg(Result.Accepted));
  if (!Result.Succeeded()) {
    Err(Result.Message() + u'\n');
    return 1;
  }
  if (Result.Outcome == TRunOutcome::Verified) {
    if (failedDecodes == 0)
      Out(QStringLiteral("Verified %1 file(s).\n").arg(Result.Accepted));
    return failedDecodes == 0 ? 0 : 1;
  }
  const int expected = Options.Mode == 0 ? 1 : Result.Accepted;
  const int saved = int(Result.SavedFiles.size());
  if (saved < expected)
    Err(expected == 1
            ? QStringLiteral("No MP4 file was made.\n")
            : QStringLiteral("Only %1 of %2 MP4 files were made.\n").arg(saved).arg(expected));
  return failedDecodes == 0 && saved >= expected ? 0 : 1;
}

// Called by the runner once per poll: the place where a Ctrl-C becomes the abort request,
// as the window's Abort button is handled between polls.
void TCliDriver::Pump() {
  if (Interrupted && !AbortFlag) {
    AbortFlag = true;
    EndProgressLine();
    Err(QStringLiteral("Aborting...\n"));
    Job.RequestAbort();
  }
}

void TCliDriver::ShowProgress(const QString &Word, int Value) {
  if (AbortFlag || (Value == LastPercent && Job.Phase == LastPhase))
    return;
  LastPercent = Value;
  LastPhase = Job.Phase;
  const QString text = Word + QStringLiteral(" %1%").arg(Value, 3);
  if (Terminal) {
    Out(QStringLiteral("\r\x1b[K") + text);
    ProgressShown = true;
  } else {
    Out(text + u'\n');
  }
}

void TCliDriver::EndProgressLine() {
  if (ProgressShown)
    Out(QStringLiteral("\n"));
  ProgressShown = false;
}

void TCliDriver::JobStart(TObject *) {
  EndProgressLine();
  LastPercent = -1;
  if (Job.Phase < 10) {
    Out(QStringLiteral("Decoding: ") + Job.SourceName + u'\n');
    if (Job.CurrentTags)
      for (const QString &tag : *Job.CurrentTags)
        Out(QStringLiteral("  ") + tag.mid(6) + u'\n');
  } else {
    Out(QStringLiteral("Encoding: ") + Job.OutputName + u'\n');
  }
}

void TCliDriver::JobProgress(TObject *) {
  Job.Abort = AbortFlag;
  ShowProgress(Job.Phase > 5 ? QStringLiteral("encode") : QStringLiteral("decode"), Job.Percent);
}

void TCliDriver::JobDecoded(TObject *) {
  EndProgressLine();
  const TSourceResult &source = Job.Result.Sources.back();
  if (!source.Decoded) {
    Err(QStringLiteral("Decoding failed: ") + source.FileName + u'\n');
    for (const QString &line : source.ErrorLines)
      Err(QStringLiteral("  ") + line + u'\n');
  } else {
    Out(QStringLiteral("Decoded: ") + source.FileName + u'\n');
  }
}

void TCliDriver::JobEncoded(TObject *) { EndProgressLine(); }

void TCliDriver::JobTagStart(TObject *) {
  EndProgressLine();
  Out(QStringLiteral("Tagging: ") + Job.OutputName + u'\n');
}

void TCliDriver::JobTagged(TObject *) {
  if (Job.Result.UntaggedFiles.contains(Job.OutputName)) {
    EndProgressLine();
    Err(QStringLiteral("Tagging failed, tags and chapters may be missing: ") + Job.OutputName +
        u'\n');
  } else if (Job.Result.SavedFiles.contains(Job.OutputName)) {
    Out(QStringLiteral("Saved: ") + Job.OutputName + u'\n');
  }
}
