#pragma once
// The main window: options at the top, the cue list and its sibling pages, the status bars
// and the gauge at the bottom. It owns the program's one conversion job and drives it.
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "engine/Rates.h"
#include "platform/Event.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TAboutForm;
class TBase;
struct TAppEnvironment;
class TCGauge;
class TCueListBox;
class TMP4;
class TPageControl;
class TStatusBar;
class TSystemClipboard;
class TVersion;
class TWrapButton;
class TWrapCheckBox;
class UpdateCheckThread;

class TMainForm : public QMainWindow {
public:
  // Env outlives the window; the job, its sources and runners get it from here.
  explicit TMainForm(const TAppEnvironment &Env, QWidget *Owner = nullptr);
  ~TMainForm() override;

  // The controls, named as the window describes them.
  QWidget *pnlMain = nullptr;
  QLabel *Label1 = nullptr;
  QComboBox *cmbxConvert = nullptr;
  QGroupBox *grpbxCheckBoxes = nullptr;
  QCheckBox *chbxOnTop = nullptr;
  QCheckBox *chbxVerify = nullptr;
  QCheckBox *chbxExitDone = nullptr;
  QCheckBox *chbxUpdates = nullptr;
  QCheckBox *chbxHint = nullptr;
  TWrapCheckBox *chbxNameIsTag = nullptr;
  QGroupBox *grpbxBitrateControl = nullptr;
  QRadioButton *rdbtnCBR = nullptr;
  QRadioButton *rdbtnFreeBitrate = nullptr;
  QRadioButton *rdbtnQuality = nullptr;
  QGroupBox *grpbxConvert = nullptr;
  QFrame *pnlConvert = nullptr;
  TWrapButton *btnConvert = nullptr;
  QFrame *pnlAbort = nullptr;
  QPushButton *btnAbort = nullptr;
  QFrame *pnlClearCue = nullptr;
  QPushButton *btnClearCue = nullptr;
  QGroupBox *grpbxConstBitrate = nullptr;
  QListWidget *lbxRate = nullptr;
  QGroupBox *grpbxFreeBitrate = nullptr;
  QLineEdit *ediFreeBitrate = nullptr;
  QLabel *lblFreeBitrate = nullptr;
  QGroupBox *grpbxQuality = nullptr;
  QLineEdit *ediQuality = nullptr;
  QLabel *lblQuality = nullptr;
  TPageControl *PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr;
  TCueListBox *lbxCueList = nullptr;
  QWidget *TabSheet2 = nullptr;
  QPlainTextEdit *memError = nullptr;
  QWidget *TabSheet3 = nullptr;
  QPlainTextEdit *memTagList = nullptr;
  QWidget *TabSheet4 = nullptr;
  QPlainTextEdit *memLog = nullptr;
  TStatusBar *stbarProcessing = nullptr;
  TStatusBar *stbarSavedTo = nullptr;
  TCGauge *prGauge = nullptr;
  QMenuBar *mnuMain = nullptr;
  QMenu *mnuFile = nullptr;
  QAction *mnuAddFiles = nullptr;
  QAction *mnuAddFolder = nullptr;
  QAction *mnuQuit = nullptr;
  QMenu *mnuCodecs = nullptr;
  QAction *mnuApe = nullptr;
  QAction *mnuFlacMetaflac = nullptr;
  QAction *mnuMP3 = nullptr;
  QAction *mnuMP4 = nullptr;
  QAction *mnuAbout = nullptr;
  QAction *mnuHelpPdf = nullptr;
  // The save dialog's settings that outlive one showing.
  struct {
    QStringList Filters;
    int FilterIndex = 1;
  } dlgSave;

  // State shared by the window's parts.
  bool Running = false;
  bool AbortFlag = false;
  bool AbortRequested = false;
  const TAppEnvironment &Env;
  std::unique_ptr<TSystemClipboard> Clipboard;
  std::unique_ptr<TVersion> Vers;
  std::unique_ptr<TMP4> Job;
  QString RegistryKey;
  // The constant bitrates and an empty last entry.
  std::array<QString, ConstantBitrates.size() + 1> RateTexts;
  int ConvertMode = 0;
  // A FLAC or APE file that carries a cue sheet is queued as its tracks (the setting "cue").
  bool EmbeddedCue = true;
  int RateMode = 0;
  QString StoredDay;
  QString CurrentDay;
  int DragFromIndex = 0;
  int DragToIndex = 0;
  QString DragItemText;
  int TagPollCount = 0;
  QString OutputExt = QStringLiteral(".mp4");
  QString OutputDir;
  QString OutputName;
  QString SavedToText;

  // Start-up and lifecycle.
  void SetCaption();
  bool CodecsPresent();
  void FormActivate();
  void FormResize();
  QString FileVersion() const;
  TAboutForm *AboutForm = nullptr;

  // Conversion control.
  void btnConvertClick();
  bool RunSaveDialog();
  // The status texts and the page shown once a run has ended.
  void ShowRunResult();
  // The extension of a save-dialog file type, counted from 1.
  static QString OutputExtFor(int FilterIndex);
  void Convert();
  void btnAbortClick();
  void EnableSettings(bool Value);
  void ApplyRateMode();
  void JobProgress(TObject *Sender);
  void JobStart(TObject *Sender);
  QString InWorkText() const;
  void JobDecoded(TObject *Sender);
  void JobEncoded(TObject *Sender);
  void JobTagStart(TObject *Sender);
  void JobTagProgress(TObject *Sender);
  void JobTagged(TObject *Sender);
  // The file the last log was saved to; empty when none was written.
  QString LastLogFile;

  // Adding files without a drag: the File menu and the program's arguments.
  void mnuAddFilesClick();
  void mnuAddFolderClick();
  void mnuQuitClick();
  // Names to queue as a drop once the window is up.
  void OpenOnStart(const QStringList &Names);
  // The names a later start of the program hands over: queued as a drop (after the run, if one
  // goes on), and the window comes to the front.
  void OpenFromOtherStart(const QStringList &Names);
  // The program's arguments as names: file URLs made local, relative names made absolute.
  static QStringList NamesFromArguments(const QStringList &Arguments);

  // Cue list.
  void InstallMessageHook();
  void SearchDir2(const QString &Folder);
  void btnClearCueClick();
  void lbxCueListMouseDown(Qt::MouseButton Button, int X, int Y);
  void lbxCueListMouseUp(Qt::MouseButton Button, int X, int Y);
  // Delete removes the selected entry, Ctrl+Up and Ctrl+Down move it; true when handled.
  bool lbxCueListKeyDown(int Key, Qt::KeyboardModifiers Shift);

  // Options.
  void rdbtnFreeBitrateClick();
  void SelectRateMode(int Mode);
  void ediQualityChange();
  void ediFreeBitrateChange();
  void ValidateEntries();
  void cmbxConvertChange(int Index);
  void chbxOnTopClick();
  void ApplyOnTop();

  // Settings.
  void ReadFromRegistry();
  void SaveToRegistry();

  // Hints, menus and the About box.
  void UpdateHints();
  void chbxHintClick();
  void mnuApeClick();
  void mnuFlacMetaflacClick();
  void mnuMP3Click();
  void mnuMP4Click();
  void mnuHelpPdfClick();
  void mnuAboutClick();

  // The daily update check. It runs off the window's thread; Then runs after its message, or at
  // once when there is no check today.
  void CheckApplVersion(std::function<void()> Then);

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  void CreateControls();
  void FitOptions(double s);
  void FixWindowSize();
  void BindJobEvents();
  void ConnectHandlers();
  void SaveSettingsQuietly();
  void OpenAddress(const QString &Path);
  bool FormCloseQuery();
  void FormClose();
  bool ProcessMessage(QObject *Watched, QEvent *Event);
  // F10, and Alt pressed and let go alone, open the menu bar's first menu; true when taken.
  bool MenuKey(QObject *Watched, QEvent *Event);
  bool altAlone_ = false;
  // The drop handler: the names as the desktop delivers them.
  void DropFiles(const QStringList &Names);
  // Asks before deleting the entry; the buttons follow an emptied list.
  void DeleteEntry(int Index);
  // A name with another extension goes to Invalid, one the job refuses to refused_.
  bool AddIfAccepted(const QString &Name, QStringList &Invalid);
  // Queues the tracks of the sheet of Name; false when Name has none (then it is queued as a
  // file). A sheet that can't be used goes to refused_ with its line.
  bool AddSheetTracks(const QString &Name);
  // Queues the cue list's entries with the job; false for one it refuses, whose line is then
  // in Why.
  bool AddEntry(int Index, QString &Why);
  // The file a cue-list entry stands for: the file, or the sheet of a track.
  QString EntryFile(int Index) const;
  void ShowInvalidExtensions(const QStringList &Names);
  // A line of the whole run, in every log of it; a line of the batch the job reports on.
  void Log(const QString &Line);
  void LogBatch(const QString &Line);
  void SaveLog();
  bool activated_ = false;
  double scale_ = 1; // of the base layout (its sizes at scale 1), fonts included
  // The run's end for the user: a line a file not converted (at the top of the Error List), the
  // status's texts with the count of them and the outputs that took a free name, and a notice
  // on the desktop for a user who looks elsewhere.
  void CollectNotConverted();
  QString SavedText() const;
  QString VerifiedText() const;
  void NotifyIfAway();
  QStringList refused_;      // the files of the current drop that the job refused
  QStringList notConverted_; // "Not converted: name: reason", for the run's end
  QStringList renamed_;      // outputs saved under a free name as theirs existed
  QStringList runLog_;       // the run's heading, at the top of each of its logs
  std::map<const TBase *, QStringList> batchLogs_; // by the batch's first source
  int refusedAtStart_ = 0;   // cue entries the job refused when the run started
  QStringList startupFiles_; // from the command line, queued at the first activation
  QString addFolder_;        // where the File menu's dialogs open
  // Last, so that it goes first: a check still running is ended before the window is gone.
  std::unique_ptr<UpdateCheckThread> updateCheck_;
};
