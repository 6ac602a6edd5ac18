// Conversion control: the Start and Abort buttons, the save dialog, the job's events and
// the log of a run.
#include <QAction>
#include <QMenu>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>
#include <QTextCursor>
#include <QUrl>
#include <QTextDocument>
#include <utility>

#include "app/CueListBox.h"
#include "app/DesktopNotice.h"
#include "app/Dialogs.h"
#include "app/Gauge.h"
#include "app/AppEnvironment.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "app/WrapCheckBox.h"
#include "engine/Mp4.h"
#include "engine/Onename.h"
#include "engine/Rates.h"

namespace {

// An empty folder comes back as "/", the root, so callers pass what QFileInfo::path() gives, which
// is "." for a bare name and never empty.
QString WithDelimiter(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Gauge colours by phase, as the window system's numbers 0x00BBGGRR.
int PhaseColor(TMP4::TPhase phase) {
  // The red part sits in the lowest byte, the reverse of the usual RGB order: 0x527ca6 is blue
  // 0x52, green 0x7c, red 0xa6, and 255 is pure red.
  switch (phase) {
  case TMP4::DecodingApe:
    return 0x527ca6; // brown: APE
  case TMP4::DecodingFlac:
    return 255; // red: FLAC
  case TMP4::DecodingMp3:
    return 65280; // green: MP3
  default:
    return 0xFF0000; // blue: WAV and encoding
  }
}

// The desktop's place for what a program keeps of its runs: $XDG_STATE_HOME, ~/.local/state
// where it is unset or relative (as the base-directory rules say to ignore it then).
QString LogFolder() {
  // An unset variable reads as an empty string, which does not start with a slash either, so one
  // test covers both the unset and the relative case.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!state.startsWith(u'/'))
    state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/vorlix");
}

} // namespace

// Runs one conversion from click to result. The count test must stand before RunSaveDialog, which
// reads entry 0 of the list. Convert returns only when the run is over, so the lines after it are
// the cleanup. Without the codecs the list is emptied and nothing is asked.
void TMainForm::btnConvertClick() {
  ValidateEntries();
  if (!CodecsPresent()) {
    lbxCueList->clear();
    btnClearCue->setEnabled(true);
    btnConvert->setEnabled(false);
  } else if (lbxCueList->count() > 0 && RunSaveDialog()) {
    btnClearCue->setEnabled(false);
    btnConvert->setEnabled(false);
    Job->SetOutputDir(OutputDir);
    Job->SetOutputName(OutputName);
    Job->OutputExt = OutputExt;
    // JobTagProgress uses this count as the gauge position and only ever raises it, so each run
    // has to start it from zero.
    TagPollCount = 0;
    Convert();
    // Cleared only now that the run has ended. JobProgress copies the flag into the job at each
    // report, so clearing it earlier would take back an abort.
    AbortFlag = false;
    Job->ClearAll(true);
    stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));
    prGauge->SetProgress(0);
    btnClearCue->setEnabled(true);
    btnConvert->setEnabled(false);
    AbortRequested = false;
    // Reads Job->Result after the ClearAll above, so ClearAll must leave the result of the run in
    // place.
    ShowRunResult();
  }
  // Reached on every path, a cancelled dialog included. The waiting files come after Convert
  // because DropFiles ignores its names while Running is set. The visibility test leaves them
  // alone if Convert has closed the window, and the exchange empties the list before the drop is
  // handled.
  stbarProcessing->SetPanelText(0, QStringLiteral("Ready"));
  // Files another start handed over during the run.
  if (!startupFiles_.isEmpty() && activated_ && isVisible())
    DropFiles(std::exchange(startupFiles_, {}));
}

// Puts the outcome into the status bar and the error list. It also ends the life of notConverted_
// and renamed_, so whatever needs them, such as SavedText, must be called before they are cleared
// here.
void TMainForm::ShowRunResult() {
  const TRunResult &result = Job->Result;
  // Saved only what stays: nothing after a refused, failed or verify-only run, and after an
  // abort only the files finished before it, never the one it deleted.
  const QStringList saved = result.SavedFiles + result.UntaggedFiles;
  if (saved.isEmpty()) {
    stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));
    stbarSavedTo->SetPanelText(1, QString());
  } else {
    stbarProcessing->SetPanelText(0, QString());
    stbarProcessing->SetPanelText(1, result.Notice());
    // With no output folder set, each file was saved beside its source, so the link opens the
    // folder of the first saved file.
    stbarSavedTo->SetPanelText(0, QStringLiteral("MP4 file(s)"));
    // A click opens the folder in the desktop's file manager.
    const QString folder = OutputDir.isEmpty() ? QFileInfo(saved.first()).path() : OutputDir;
    stbarSavedTo->SetPanelLink(1, SavedText(), QUrl::fromLocalFile(folder).toString());
  }
  // Replaces the notice set above, if any, since a verify-only run is described by its counts. An
  // aborted one gets no counts, as they would cover only part of the list.
  if (result.VerifyOnly && result.Outcome != TRunOutcome::Aborted)
    stbarProcessing->SetPanelText(1, VerifiedText());
  if (!notConverted_.isEmpty()) {
    // Above the tools' rows, which say more to those who read on.
    QTextCursor top(memError->document());
    top.movePosition(QTextCursor::Start);
    // The emptiness test is evaluated before the insertion, so the blank line is added only where
    // tool output already follows.
    top.insertText(notConverted_.join(u'\n') +
                   (memError->document()->isEmpty() ? QString() : QStringLiteral("\n\n")));
  }
  notConverted_.clear();
  renamed_.clear();
  // Any text at all, also from a log that could not be written, brings the error page to the
  // front.
  if (!memError->document()->isEmpty())
    PageControl1->setCurrentWidget(TabSheet2);
}

// Adds the sources that failed to decode to those Convert could not hand to the job. It must run
// before NotifyIfAway and ShowRunResult, which both count this list.
void TMainForm::CollectNotConverted() {
  const TRunResult &result = Job->Result;
  // A stopped run converted nothing more on purpose; what it did not reach is no failure.
  if (result.Outcome == TRunOutcome::Aborted) {
    // This also drops the entries refused before the run began.
    notConverted_.clear();
    return;
  }
  for (const TSourceResult &source : result.Sources)
    if (!source.Decoded)
      notConverted_ << QStringLiteral("Not converted: ") + source.FileName + QStringLiteral(": ") +
                           source.FailureReason();
}

// Builds one text for both the status bar and the desktop notice. Three files saved to /out/ with
// one failure give "3 files saved to directory:", a line break, then "/out/; 1 not converted: see
// Error List". With nothing saved it is empty.
QString TMainForm::SavedText() const {
  const TRunResult &result = Job->Result;
  const QStringList saved = result.SavedFiles + result.UntaggedFiles;
  if (saved.isEmpty())
    return QString();
  QString text = saved.size() == 1 ? QFileInfo(saved.first()).fileName()
                                   : QStringLiteral("%1 files").arg(saved.size());
  text += OutputDir.isEmpty() ? QStringLiteral(" saved to the source directories")
                              : QStringLiteral(" saved to directory:\n") + OutputDir;
  if (!notConverted_.isEmpty())
    text += QStringLiteral("; %1 not converted: see Error List").arg(notConverted_.size());
  // A single output is named already.
  if (!renamed_.isEmpty() && saved.size() > 1)
    text += QStringLiteral("; saved under a new name: ") + renamed_.join(QStringLiteral(", "));
  return text;
}

QString TMainForm::VerifiedText() const {
  const TRunResult &result = Job->Result;
  // Entries refused before the run are added to the failures only. With 4 results, 1 of them
  // failed, and 1 entry refused at the start, the text says 3 verified and 2 failed.
  return QStringLiteral("%1 file(s) verified, %2 failed")
      .arg(int(result.Sources.size()) - result.FailedDecodes())
      .arg(result.FailedDecodes() + refusedAtStart_);
}

void TMainForm::NotifyIfAway() {
  // The user who watches the window sees the status; one who went elsewhere hears of the end.
  if (isActiveWindow())
    return;
  const TRunResult &result = Job->Result;
  QString text;
  if (!result.Succeeded())
    text = result.Message();
  else if (result.VerifyOnly)
    text = VerifiedText();
  else
    text = SavedText();
  // The line break that SavedText puts before the folder becomes a space, so the notice is a
  // single line.
  NotifyDesktop(result.Succeeded() ? QStringLiteral("Conversion finished")
                                   : QStringLiteral("Conversion stopped"),
                text.replace(u'\n', u' '));
}

// Settles OutputExt and, where the user is asked, OutputDir and OutputName. It returns false only
// when the dialog is cancelled. A verify-only run and the modes other than 0 and 1 ask nothing and
// keep the folder and name as they are.
bool TMainForm::RunSaveDialog() {
  if (chbxVerify->isChecked()) {
    OutputExt = OutputExtFor(dlgSave.FilterIndex);
    return true;
  }
  if (ConvertMode != 0 && ConvertMode != 1) {
    OutputExt = OutputExtFor(dlgSave.FilterIndex);
    return true;
  }
  const QFileInfo first(EntryFile(0));
  TSaveDialogRequest request;
  request.Filters = dlgSave.Filters;
  request.FilterIndex = dlgSave.FilterIndex;
  if (ConvertMode == 0) {
    request.Title = QStringLiteral("1. COMBINE-SELECT : Select a new Directory and a new Filename");
    // Only the last suffix is dropped: "01.Intro.flac" is offered as "01.Intro".
    request.FileName = first.completeBaseName();
    request.InitialDir = first.path();
  } else {
    request.Title =
        QStringLiteral("4. SEPARATE-SELECT : Select a new Directory, Filename from Source");
    request.FileName = QStringLiteral("the filename will be ignored");
    // In this mode the name comes from the first entry and whatever is typed in the dialog is not
    // used. It is set before the dialog opens, so it stays changed after a cancel.
    OutputName = first.fileName();
    request.InitialDir = WithDelimiter(first.path());
  }
  const TSaveDialogAnswer answer = RunSaveFileDialog(Env.SaveDialog, this, request);
  if (!answer.Accepted)
    return false;
  const QFileInfo chosen(answer.FileName);
  OutputDir = WithDelimiter(chosen.path());
  if (ConvertMode == 0)
    OutputName = chosen.fileName();
  // Kept for later runs: it preselects the filter next time and gives the extension to the runs
  // that open no dialog.
  dlgSave.FilterIndex = answer.FilterIndex;
  OutputExt = OutputExtFor(dlgSave.FilterIndex);
  return true;
}

// Filter numbers count from 1; number 1 and any number outside the list give ".mp4".
QString TMainForm::OutputExtFor(int FilterIndex) {
  switch (FilterIndex) {
  case 2:
    return QStringLiteral(".m4a");
  case 3:
    return QStringLiteral(".m4r");
  case 4:
    return QStringLiteral(".m4b");
  default:
    return QStringLiteral(".mp4");
  }
}

// Hands the cue list to the job, runs it and puts the window back. The order matters: the settings
// are locked and the job emptied first, then the entries go in, and the result is collected and
// announced before the controls are freed.
void TMainForm::Convert() {
  EnableSettings(false);
  btnAbort->setEnabled(true);
  prGauge->SetProgress(0);
  // While this is set, drops and the mouse and keys of the cue list are ignored, and only now does
  // the Abort button act.
  Running = true;
  Job->Abort = AbortFlag;
  Job->UseFileNameAsTitle = chbxNameIsTag->isChecked();
  Job->VerifyOnly = chbxVerify->isChecked();
  // Must come before the log lines below, which quote the encoder options it passes to the job.
  ApplyRateMode();
  memError->clear();
  memLog->clear();
  // The lines collected here head every log saved during the run, while batchLogs_ holds those of
  // one batch each.
  runLog_.clear();
  batchLogs_.clear();
  Log(QStringLiteral("Vorlix %1 - run started %2")
          .arg(FileVersion(), QDateTime::currentDateTime().toString(Qt::ISODate)));
  Log(QStringLiteral("Mode: %1%2, encoder options: %3")
          .arg(cmbxConvert->itemText(ConvertMode),
               chbxVerify->isChecked() ? QStringLiteral(", verify only") : QString(),
               Job->EncoderOptions));
  // Adding files to the list has already passed them to the job as a check. Emptying it here makes
  // the list, as the user has since sorted and trimmed it, the only source of the run.
  Job->ClearAll(true);
  refusedAtStart_ = 0;
  notConverted_.clear();
  renamed_.clear();
  for (int i = 0; i < lbxCueList->count(); ++i) {
    if (QString line; !AddEntry(i, line)) {
      // Gone or changed since it was queued.
      ++refusedAtStart_;
      const QString text = QStringLiteral("Not converted: ") + line;
      notConverted_ << text;
      Log(text);
    }
  }
  Job->DoConvert(ConvertMode);
  CollectNotConverted();
  // Before any box, which would hold the notice until the user is back.
  NotifyIfAway();
  if (!Job->Result.Succeeded()) {
    prGauge->SetProgress(0);
    const QString message = Job->Result.Message();
    Log(QStringLiteral("Run failed: ") + message);
    // Running is still true while this box is open, so files dropped meanwhile are ignored.
    MessageAt(this, QMessageBox::Critical, message, QMessageBox::Ok, 190, 140);
    repaint();
  }
  Running = false;
  btnConvert->setEnabled(false);
  btnAbort->setEnabled(false);
  btnClearCue->setEnabled(true);
  SetCaption();
  lbxCueList->clear();
  EnableSettings(true);
  if (chbxExitDone->isChecked())
    close();
}

// The job is told at once by RequestAbort, and AbortFlag repeats it at each progress report. The
// flag stays set until Convert has returned to btnConvertClick.
void TMainForm::btnAbortClick() {
  if (!Running) {
    AbortRequested = false;
    return;
  }
  AbortRequested = true;
  AbortFlag = true;
  Job->RequestAbort();
  lbxCueList->clear();
  stbarProcessing->SetPanelText(0, QStringLiteral("decoding"));
  stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));
  stbarProcessing->SetPanelText(1, QString());
  stbarSavedTo->SetPanelText(1, QString());
}

// The Convert, Abort and Clear buttons are left out, since their state depends on the run and the
// list and is set by the callers.
void TMainForm::EnableSettings(bool Value) {
  for (QWidget *control : std::initializer_list<QWidget *>{
           chbxExitDone, chbxHint, chbxNameIsTag, chbxOnTop, chbxUpdates, chbxVerify,
           ediFreeBitrate, ediQuality, lblFreeBitrate, lblQuality, lbxRate, rdbtnCBR,
           rdbtnFreeBitrate, rdbtnQuality, cmbxConvert})
    control->setEnabled(Value);
  for (QAction *item : {mnuAbout, mnuCodecs->menuAction(), mnuHelpPdf, mnuAddFiles, mnuAddFolder})
    item->setEnabled(Value);
}

// Shows the group of the chosen rate mode and turns its entries into encoder options. If no button
// is checked, the options sent are empty and RateMode keeps its value.
void TMainForm::ApplyRateMode() {
  grpbxConstBitrate->setVisible(rdbtnCBR->isChecked());
  grpbxFreeBitrate->setVisible(rdbtnFreeBitrate->isChecked());
  grpbxQuality->setVisible(rdbtnQuality->isChecked());
  QString options;
  if (rdbtnCBR->isChecked()) {
    // With no row selected this is -1, which, like any row past the table, falls back to the
    // default rate.
    int index = lbxRate->currentRow();
    if (index < 0 || index >= int(ConstantBitrates.size()))
      index = DefaultBitrateIndex;
    options = ConstantBitrateOptions(RateTexts[index]);
    RateMode = 0;
  } else if (rdbtnFreeBitrate->isChecked()) {
    options = TargetBitrateOptions(ediFreeBitrate->text());
    RateMode = 1;
  } else if (rdbtnQuality->isChecked()) {
    options = QualityOptions(ediQuality->text());
    RateMode = 2;
  }
  Job->SetEncoderOptions(options);
}

void TMainForm::JobProgress(TObject *) {
  Job->Abort = AbortFlag;
  prGauge->setEnabled(!AbortFlag);
  prGauge->SetForeColor(PhaseColor(Job->Phase));
  // The gauge runs from 0 to its own width in pixels: 50 percent on a width of 400 sets 200. The
  // title turns this back into 200 * 100 / 400 = 50, rounding down.
  prGauge->SetProgress(static_cast<int>(Job->Percent * prGauge->width() * 0.01));
  QString word = QStringLiteral(" decode ");
  if (Job->Phase == TMP4::Encoding) {
    stbarProcessing->SetPanelText(1, QString());
    stbarSavedTo->SetPanelText(1, Job->OutputName);
    word = QStringLiteral(" encode ");
  }
  setWindowTitle(QStringLiteral("Vorlix - ") + word +
                 QString::number(prGauge->Progress() * 100 / prGauge->width()) + u'%');
}

// The file being decoded, or the names of all at work side by side.
QString TMainForm::InWorkText() const {
  if (Job->SourcesInWork.size() <= 1)
    return Job->SourceName;
  QStringList names;
  // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
  for (const QString &path : Job->SourcesInWork)
    names.append(path.mid(path.lastIndexOf(u'/') + 1));
  return names.join(QStringLiteral(", "));
}

// Serves the start of both a decoding and an encoding; the phase decides which panel and log line
// are used.
void TMainForm::JobStart(TObject *) {
  if (lbxCueList->count() > 0)
    lbxCueList->setCurrentRow(0);
  if (Job->Phase != TMP4::Encoding) {
    stbarProcessing->SetPanelText(1, InWorkText());
    stbarSavedTo->SetPanelText(1, QString());
    LogBatch(QStringLiteral("Decoding: ") + Job->SourceName);
  } else {
    LogBatch(QStringLiteral("Encoder: ") + Job->EncoderCommand);
  }
  memTagList->clear();
  if (Job->CurrentTags) {
    for (const QString &line : Job->CurrentTags->Lines()) {
      memTagList->appendPlainText(line);
      // The tags are displayed in both phases but logged only when decoding, so they are not
      // repeated when the encoder starts.
      if (Job->Phase != TMP4::Encoding)
        LogBatch(QStringLiteral("  tag ") + line);
    }
  }
}

void TMainForm::JobDecoded(TObject *) {
  if (lbxCueList->count() > 0)
    delete lbxCueList->takeItem(0);
  else
    ShowMessage(this, QStringLiteral("error in decoding"));
  // JobStart's text still names the source that has just finished, so it is renewed while others
  // are at work.
  if (Job->SourcesInWork.size() > 1)
    stbarProcessing->SetPanelText(1, InWorkText());
  InstallMessageHook();
  repaint();
  // Takes the last result as that of this source, so the job must have added it before raising the
  // event.
  LogBatch(Job->Result.Sources.back().Decoded ? QStringLiteral("  result: decoded")
                                              : QStringLiteral("  result: decoding failed"));
  if (Job->DecodeFailed) {
    for (const QString &line : Job->ErrorLines) {
      memError->appendPlainText(line);
      LogBatch(QStringLiteral("  error: ") + line);
    }
  }
  for (const QString &note : Job->Result.Sources.back().Notes)
    LogBatch(QStringLiteral("  note: ") + note);
}

void TMainForm::JobEncoded(TObject *) {
  LogBatch(QStringLiteral("Output file: ") + Job->OutputName);
  const std::vector<TEncodedRate> &rates = Job->Result.Rates;
  // The last rate may belong to an earlier output, so it is logged only if its file name matches
  // this one.
  if (!rates.empty() && rates.back().FileName == Job->OutputName)
    LogBatch(QStringLiteral("Average bit rate: ") + rates.back().Text() +
             (rates.back().Short() ? QStringLiteral(", below the rate asked") : QString()));
  if (Job->DecodeFailed)
    for (const QString &line : Job->ErrorLines)
      memError->appendPlainText(line);
}

// Turns the gauge into a plain counter up to 100 and sets the saved-to text aside; JobTagged
// undoes both.
void TMainForm::JobTagStart(TObject *) {
  prGauge->SetShowText(false);
  prGauge->SetMaxValue(100);
  stbarProcessing->SetPanelText(0, QStringLiteral("tagging..."));
  // Must be read before the panel is emptied below.
  SavedToText = stbarSavedTo->PanelText(1);
  stbarSavedTo->SetPanelText(0, QString());
  stbarSavedTo->SetPanelText(1, QString());
  LogBatch(QStringLiteral("Tagger: ") + Job->TaggerCommand);
}

void TMainForm::JobTagProgress(TObject *) {
  prGauge->SetProgress(TagPollCount);
  ++TagPollCount;
}

void TMainForm::JobTagged(TObject *) {
  prGauge->SetShowText(true);
  // JobProgress computes positions in pixels, so the maximum has to return to the width before the
  // next file.
  prGauge->SetMaxValue(prGauge->width());
  stbarProcessing->SetPanelText(0, QStringLiteral("decoding"));
  stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));
  stbarSavedTo->SetPanelText(1, SavedToText);
  for (const QString &note : Job->Result.TagNotesOf(Job->OutputName))
    LogBatch(QStringLiteral("  note: ") + note);
  const bool saved = Job->Result.SavedFiles.contains(Job->OutputName) ||
                     Job->Result.UntaggedFiles.contains(Job->OutputName);
  // An OutputName that differs from the name asked for means that name was taken, and SavedText
  // reports the new one.
  if (saved && Job->OutputName != Job->NameMaker.Name)
    renamed_ << QFileInfo(Job->OutputName).fileName();
  // Last, because it discards the lines of this batch: anything logged for it afterwards would be
  // missing from the file.
  SaveLog();
}

void TMainForm::Log(const QString &Line) {
  memLog->appendPlainText(Line);
  runLog_.append(Line);
}

// Unlike Log, the line goes only into the log of the current batch. SaveLog must use the same key
// to find it.
void TMainForm::LogBatch(const QString &Line) {
  memLog->appendPlainText(Line);
  // Side by side the events of several batches come in turns; each keeps its own lines.
  batchLogs_[Job->Batch.value(0)].append(Line);
}

void TMainForm::SaveLog() {
  TOneName name;
  const QString folder = LogFolder();
  // Private, as the rules for the state folder ask: a log names the user's files.
  if (!QDir(folder).exists() && QDir().mkpath(folder))
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  name.Name = folder + QStringLiteral("/VorlixLog.txt");
  const QString target = name.UniqueName();
  QFile file(target);
  // NewOnly: a log that appeared meanwhile is never overwritten.
  bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text);
  if (written) {
    const QByteArray text =
        ((runLog_ + batchLogs_[Job->Batch.value(0)]).join(u'\n') + u'\n').toUtf8();
    // A short write or a failed flush counts as not written, and the partial file is removed.
    written = file.write(text) == text.size() && file.flush();
    file.close();
    if (!written)
      file.remove();
  }
  // Each tagged output file gets a log of its own part of the run.
  batchLogs_.erase(Job->Batch.value(0));
  // LastLogFile keeps the previous log when this one fails, and the message makes ShowRunResult
  // open the error page.
  if (written) {
    LastLogFile = target;
  } else {
    memError->appendPlainText(QStringLiteral("The log file could not be written: ") + target);
  }
}
