// The main window's start-up, caption, tool check and ending.
#include "app/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <utility>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/AppEnvironment.h"
#include "app/AppIcon.h"
#include "app/CueListBox.h"
#include "app/Dialogs.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/SystemClipboard.h"
#include "app/WrapButton.h"
#include "console/Cons.h"
#include "engine/Mp4.h"
#include "engine/Rates.h"
#include "platform/Files.h"
#include "sources/Base.h"
#include "update/UpdateCheckThread.h"
#include "update/version.h"

// The order matters: the controls exist before they are sized and connected, and the handlers are
// connected before the stored settings are read, so that restoring an option also runs its
// handler.
TMainForm::TMainForm(const TAppEnvironment &Env, QWidget *Owner)
    : QMainWindow(Owner),
      Env(Env),
      Clipboard(std::make_unique<TSystemClipboard>()),
      Vers(std::make_unique<TVersion>()) {
  CreateControls();
  setWindowIcon(VorlixIcon());
  Clipboard->Clear();
  FixWindowSize();
  // The job receives a bare pointer to the clipboard object, which the window owns; the destructor
  // therefore ends the job while the clipboard still exists.
  Job = std::make_unique<TMP4>(Env, Clipboard.get());
  ConnectHandlers();
  for (TStatusBar *bar : {stbarProcessing, stbarSavedTo}) {
    QFont bold = bar->font();
    bold.setBold(true);
    bar->setFont(bold);
  }
  UpdateHints();
  btnAbort->setEnabled(false);
  memLog->hide();
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet4), false);
  AbortFlag = false;
  AbortRequested = false;
  PageControl1->setCurrentIndex(0);
  Job->ClearAll(true);
  // Bound only after ClearAll, so nothing the job might raise while it is being reset reaches the
  // window's handlers.
  BindJobEvents();
  SetCaption();
  ApplyRateMode();
  setAcceptDrops(true);
  InstallMessageHook();
  RegistryKey = QStringLiteral("\\software\\Quendal\\VorlixC");
  ReadFromRegistry();
  ValidateEntries();
  const QStringList rates = ConstantBitrateTexts();
  // RateTexts has one entry more than ConstantBitrates. The copy fills it from the front and must
  // not bring more texts than the array holds; the last entry is then left empty.
  std::copy(rates.begin(), rates.end(), RateTexts.begin());
  RateTexts.back().clear();
  btnConvert->setEnabled(false);
  btnClearCue->setEnabled(true);
  // Setting the index from the program does not raise activated, so cmbxConvertChange does not run
  // here.
  cmbxConvert->setCurrentIndex(ConvertMode);
}

// Takes the window off the application's event filters first, so that no event enters eventFilter
// while the parts it may use are being taken down.
TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  Job.reset();
  setAcceptDrops(false);
  SaveSettingsQuietly();
}

void TMainForm::FixWindowSize() {
  // Rounds to the nearest pixel: at scale 1.25 the width 736 becomes 920 and the panel height 229
  // becomes 286 (from 286.25).
  const auto scaled = [this](int value) { return static_cast<int>(std::lround(value * scale_)); };
  centralWidget()->setFixedSize(scaled(736), scaled(577));
  pnlMain->setGeometry(0, 0, scaled(736), scaled(229));
  // The border stays sizeable in look only: minimum and maximum are the size it has.
  adjustSize();
  // The size hint follows from the central widget's fixed size, so that size has to be set before
  // this line.
  setFixedSize(sizeHint());
  // A hidden window gets no resize event yet; the tabs must share the width from the start.
  FormResize();
}

void TMainForm::ConnectHandlers() {
  // Check boxes and radio buttons raise their handlers also when the program sets them,
  // so that restored settings take effect through the same code as a click.
  connect(chbxOnTop, &QCheckBox::toggled, this, [this] { chbxOnTopClick(); });
  connect(chbxHint, &QCheckBox::toggled, this, [this] { chbxHintClick(); });
  for (QRadioButton *button : {rdbtnCBR, rdbtnFreeBitrate, rdbtnQuality})
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      // A change of mode toggles two buttons, one off and one on; only the one switched on calls
      // the handler, so it runs once for each change.
      if (on)
        rdbtnFreeBitrateClick();
    });
  connect(ediQuality, &QLineEdit::textChanged, this, [this] { ediQualityChange(); });
  connect(ediFreeBitrate, &QLineEdit::textChanged, this, [this] { ediFreeBitrateChange(); });
  // Only the user's choice counts as a change; selecting from the program does not.
  connect(cmbxConvert, &QComboBox::activated, this,
          [this](int index) { cmbxConvertChange(index); });
  connect(btnConvert, &QPushButton::clicked, this, [this] { btnConvertClick(); });
  connect(btnAbort, &QPushButton::clicked, this, [this] { btnAbortClick(); });
  connect(btnClearCue, &QPushButton::clicked, this, [this] { btnClearCueClick(); });
  lbxCueList->OnMouseDown = [this](Qt::MouseButton b, int x, int y) {
    lbxCueListMouseDown(b, x, y);
  };
  lbxCueList->OnMouseUp = [this](Qt::MouseButton b, int x, int y) { lbxCueListMouseUp(b, x, y); };
  connect(mnuAddFiles, &QAction::triggered, this, [this] { mnuAddFilesClick(); });
  connect(mnuAddFolder, &QAction::triggered, this, [this] { mnuAddFolderClick(); });
  connect(mnuQuit, &QAction::triggered, this, [this] { mnuQuitClick(); });
  lbxCueList->OnKeyDown = [this](int key, Qt::KeyboardModifiers shift) {
    // The answer goes back to the list: true stops the key there, false lets the list use it for
    // its own navigation.
    return lbxCueListKeyDown(key, shift);
  };
  connect(mnuApe, &QAction::triggered, this, [this] { mnuApeClick(); });
  connect(mnuFlacMetaflac, &QAction::triggered, this, [this] { mnuFlacMetaflacClick(); });
  connect(mnuMP3, &QAction::triggered, this, [this] { mnuMP3Click(); });
  connect(mnuMP4, &QAction::triggered, this, [this] { mnuMP4Click(); });
  connect(mnuAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });
  connect(mnuHelpPdf, &QAction::triggered, this, [this] { mnuHelpPdfClick(); });
  // The saved-to panel links the output folder once a run has saved files.
  connect(stbarSavedTo->Panel(1), &QLabel::linkActivated, this,
          [this](const QString &url) { OpenOrSay(this, url); });
}

// The callbacks hold a bare this, which is sound because the window owns the job and resets it in
// its destructor.
void TMainForm::BindJobEvents() {
  Job->OnProgress = [this](TObject *Sender) { JobProgress(Sender); };
  Job->OnDecoded = [this](TObject *Sender) { JobDecoded(Sender); };
  Job->OnEncoded = [this](TObject *Sender) { JobEncoded(Sender); };
  Job->OnStart = [this](TObject *Sender) { JobStart(Sender); };
  Job->OnTagStart = [this](TObject *Sender) { JobTagStart(Sender); };
  Job->OnTagged = [this](TObject *Sender) { JobTagged(Sender); };
  Job->OnTagProgress = [this](TObject *Sender) { JobTagProgress(Sender); };
}

QString TMainForm::FileVersion() const { return QString::fromStdString(Vers->FileVersion); }

void TMainForm::SetCaption() {
  setWindowTitle(QStringLiteral("Vorlix - APE/FLAC/MP3/WAV to MP4 transcoder ") + FileVersion());
}

// Collects the missing tools before it reports, so that one box names them all. With lame.exe and
// Sleep.exe absent, the box lists both on lines of their own, the second with its remark. With
// none missing it answers true and shows nothing.
bool TMainForm::CodecsPresent() {
  static const char *const tools[] = {"mac.exe",  "flac.exe",       "metaflac.exe",
                                      "lame.exe", "neroaacenc.exe", "neroaactag.exe",
                                      "Sleep.exe"};
  QString missing;
  for (const char *tool : tools) {
    const QString name = QString::fromLatin1(tool);
    if (FileExists(Env.ToolPath(name)))
      continue;
    missing += name;
    if (name == QLatin1String("Sleep.exe"))
      missing += QStringLiteral("(part of Vorlix zip!)");
    missing += u'\n';
  }
  if (missing.isEmpty())
    return true;
  const QString text =
      QStringLiteral("One or more Codecs missing:\n\n") + missing +
      QStringLiteral("\nUse the \"Get Codecs\" menu item\nto download the Codecs.");
  MessageAt(this, QMessageBox::Critical, text, QMessageBox::Ok, 220, 140);
  return false;
}

void TMainForm::showEvent(QShowEvent *Event) {
  QMainWindow::showEvent(Event);
  // The checks belong to the first showing only; a modal box closing must not repeat them.
  if (!activated_) {
    activated_ = true;
    // Queued, so that FormActivate runs from the event loop after this show event is done; its
    // message boxes would otherwise open in the middle of showing the window.
    QMetaObject::invokeMethod(
        this, [this] { FormActivate(); }, Qt::QueuedConnection);
  }
}

void TMainForm::FormActivate() {
  // The update check answers later; the tool check and the queued files follow its message.
  CheckApplVersion([this] {
    // The answer is not used: the box informs the user, and the startup files are queued even when
    // tools are missing.
    CodecsPresent();
    // The exchange empties startupFiles_ before DropFiles starts, so the names are handed over
    // once, even if events are processed during the drop.
    if (!startupFiles_.isEmpty())
      DropFiles(std::exchange(startupFiles_, {}));
  });
}

// Settings are saved only when the close really goes ahead; a refused close leaves the window and
// its stored settings as they were.
void TMainForm::closeEvent(QCloseEvent *Event) {
  if (!FormCloseQuery()) {
    Event->ignore();
    return;
  }
  FormClose();
  Event->accept();
}

// Closing during a run only asks the job to stop and answers false. The window does not close by
// itself afterwards: the user has to close it again once Running is false.
bool TMainForm::FormCloseQuery() {
  if (Running) {
    // The run stops; the window stays.
    AbortFlag = true;
    Job->RequestAbort();
    return false;
  }
  return true;
}

void TMainForm::FormClose() { SaveToRegistry(); }

void TMainForm::resizeEvent(QResizeEvent *Event) {
  QMainWindow::resizeEvent(Event);
  FormResize();
}

// Three tabs share the width, as TabSheet4 is hidden. A page control 736 wide gives 736 / 3 - 1 =
// 244 for each, 732 together, so the row stays just inside the control.
void TMainForm::FormResize() { PageControl1->SetTabWidth(PageControl1->width() / 3 - 1); }
