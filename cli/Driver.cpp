#include "cli/Driver.h"

#include <QFileInfo>
#include <unistd.h>

#include "platform/Files.h"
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
  int accepted = 0;
  for (const QString &file : Options.Files) {
    if (Job.AddSrcFile(file))
      ++accepted;
    else
      Err(QStringLiteral("Not accepted (missing, too short or not a valid audio file): ") + file +
          u'\n');
  }
  const bool ok = Job.DoConvert(Options.Mode);
  Job.ClearAll(true);
  EndProgressLine();

  if (!ok) {
    QString message;
    if (AbortFlag)
      message = QStringLiteral("Abort requested - processing has stopped");
    else if (!Job.SameRate)
      message = Options.VerifyOnly
                    ? QStringLiteral("Mixed Sample Frequency audio file set detected.")
                    : QStringLiteral(
                          "Mixed Sample Frequency audio file set detected.\nCannot convert this "
                          "set of files to MP4.");
    else if (!Job.FailMessage.isEmpty())
      message = Job.FailMessage;
    else
      message = QStringLiteral("The conversion failed.");
    Err(message + u'\n');
    return 1;
  }
  if (accepted == 0) {
    Err(QStringLiteral("No audio file was accepted; nothing was converted.\n"));
    return 1;
  }
  // The job reports success for a batch whose sources all failed to decode, and a separate
  // run gives the result of its last file only; a script needs to hear of every failure.
  bool failed = false;
  if (FailedDecodes > 0) {
    Err(QStringLiteral("%1 of %2 file(s) could not be decoded.\n")
            .arg(FailedDecodes)
            .arg(accepted));
    failed = true;
  }
  if (Options.VerifyOnly) {
    if (!failed)
      Out(QStringLiteral("Verified %1 file(s).\n").arg(accepted));
    return failed ? 1 : 0;
  }
  const int expected = Options.Mode == 0 ? 1 : accepted;
  if (SavedFiles < expected) {
    Err(expected == 1
            ? QStringLiteral("No MP4 file was made.\n")
            : QStringLiteral("Only %1 of %2 MP4 files were made.\n").arg(SavedFiles).arg(expected));
    failed = true;
  }
  return failed ? 1 : 0;
}

// Called by the runner once per poll: the place where a Ctrl-C becomes the abort request,
// as the window's Abort button is handled between polls.
void TCliDriver::Pump() {
  if (Interrupted && !AbortFlag) {
    AbortFlag = true;
    EndProgressLine();
    Err(QStringLiteral("Aborting...\n"));
  }
  Job.Abort = AbortFlag;
  // A decoder that reports no progress would not hear of the abort through the job's events;
  // its source's parser passes this on to the runner at the next poll.
  if (AbortFlag)
    for (TBase *source : std::as_const(Job.Batch))
      source->Abort = true;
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
  Job.Abort = AbortFlag;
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
  Job.Abort = AbortFlag;
  EndProgressLine();
  // A source whose decoded file is unusable is left out without a flag when its tool is
  // missing, so the file itself is checked too.
  bool usable = false;
  for (TBase *source : std::as_const(Job.Batch))
    if (source->FileName == Job.SourceName)
      usable = source->CheckDecoded();
  if (Job.DecodeFailed || !usable) {
    ++FailedDecodes;
    Err(QStringLiteral("Decoding failed: ") + Job.SourceName + u'\n');
    for (const QString &line : std::as_const(Job.ErrorLines))
      Err(QStringLiteral("  ") + line + u'\n');
  } else {
    Out(QStringLiteral("Decoded: ") + Job.SourceName + u'\n');
  }
}

void TCliDriver::JobEncoded(TObject *) {
  Job.Abort = AbortFlag;
  EndProgressLine();
}

void TCliDriver::JobTagStart(TObject *) {
  EndProgressLine();
  Out(QStringLiteral("Tagging: ") + Job.OutputName + u'\n');
}

void TCliDriver::JobTagged(TObject *) {
  if (Job.TagFailed && FileExists(Job.OutputName)) {
    EndProgressLine();
    Err(QStringLiteral("Tagging failed, tags and chapters may be missing: ") + Job.OutputName +
        u'\n');
  } else if (FileExists(Job.OutputName)) {
    ++SavedFiles;
    Out(QStringLiteral("Saved: ") + Job.OutputName + u'\n');
  }
}
