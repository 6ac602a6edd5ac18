// Hints, the menu bar and the About box.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStyle>
#include <utility>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "app/About.h"
#include "app/CueListBox.h"
#include "app/Dialogs.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/AppEnvironment.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "app/WrapCheckBox.h"

namespace {
// Fills the main window's tooltips, gives the keyboard a way into the menu bar, and answers the
// menu commands that open web pages or the About box. Tooltips come from a table that is applied
// again whenever the hint check box is clicked, so the box's current state decides what is shown.
// Key handling spans several events: a press records in altAlone_ whether Alt came by itself, and
// the release reads that. The web commands differ only in the path they pass on, which is joined
// to the host held in Env.
constexpr int HintMs = 10000;
const char *const StartHint =
    "After pressing the button you have to select a\ntarget folder name for the MP4 files and a "
    "filename.\nSome combinations of radiobuttons only need either\na folder name or a "
    "filename - or even neither";
} // namespace

void TMainForm::UpdateHints() {
  const bool on = chbxHint->isChecked();
  // A control without a hint of its own shows its parent's: the events travel up.
  const std::pair<QWidget *, const char *> hints[] = {
      {btnClearCue, "Clears the cue list"},
      {chbxExitDone, "If checked, the Program exits as soon as \nit has finished"},
      {chbxHint, "Switches all the Hints ON or OFF"},
      {chbxNameIsTag,
       "An audio file without a Title Tag causes a\n'Chapter n' to appear in the final MP4 "
       "file.\nIf "
       "you check this box, the filename is\nused as the Title Tag resulting in a meaning-\nfull "
       "Chapter name"},
      {chbxOnTop, "If checked, the program stays on top \neven if it doesn't have the focus"},
      {chbxUpdates,
       "If checked, at the first start of the \nprogram each day, it checks whether\nthere is an "
       "update"},
      {chbxVerify,
       "If checked, the encoding step is \nomitted. This is useful if you only want \nto check the "
       "integrity of the source files"},
      {cmbxConvert,
       "Select one of two settings\nAll Audio files combined into one MP4 file\nEach Audio file "
       "into a "
       "separate MP4 file"},
      {grpbxBitrateControl, "Select one of three encoding bitrate modes"},
      {grpbxFreeBitrate, "The value for the target bitrate is an integer\nbetween 33 and 381"},
      {grpbxQuality, "The value for the target quality is an integer\nbetween 0 and 99"},
      {lbxCueList, "Shows a list of the audio files to be converted"},
      {lbxRate, "Select here the fixed bitrate(kbps)"},
      {memError, "Shows the errors found during decoding"},
      {memTagList, "Shows the tags of the audio file currently being\nprocessend"},
      {pnlAbort, "Press to terminate the program as soon \nas possible"},
      {pnlConvert, StartHint},
      {prGauge,
       "The color of the progress bar indicates what process is going on. \nBrown = decoding APE, "
       "\nRed = "
       "decoding FLAC, \nGreen = decoding MP3, \nBlue = encoding to MP4. \n(The WAV files do not "
       "need "
       "decoding) "},
      {stbarProcessing, "Shows the name of the APE, FLAC, WAV,\nor MP3 file being decoded"},
      {stbarSavedTo,
       "Shows the name of the MP4 file being built.\nAfter the program finishes, it displays the "
       "name\nof "
       "the directory where the MP4 file is saved"},
  };
  // Every control in the table is dereferenced here, so they must all have been created before the
  // first call.
  for (const auto &[control, text] : hints) {
    // An empty string removes the tooltip, so switching hints off needs no separate pass.
    control->setToolTip(on ? QString::fromUtf8(text) : QString());
    // A fixed 10 seconds replaces Qt's default, which derives the time from the length of the
    // text.
    control->setToolTipDuration(HintMs);
  }
  // The Start button shows its panel's text whether or not hints are on.
  btnConvert->setToolTip(QString::fromUtf8(StartHint));
  btnConvert->setToolTipDuration(HintMs);
}

void TMainForm::chbxHintClick() { UpdateHints(); }

// Returns true when the event is used up here, false to let it go on to its target. Pressing and
// releasing Alt activates the menu bar; with Alt, F, the F press clears altAlone_, so the later
// Alt release does nothing.
bool TMainForm::MenuKey(QObject *Watched, QEvent *Event) {
  const QEvent::Type type = Event->type();
  // Qt delivers these three types as QKeyEvent, which the static_cast below relies on.
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::KeyRelease)
    return false;
  auto *widget = qobject_cast<QWidget *>(Watched);
  // Keys for other windows, such as a dialog, are left alone, and so are keys pressed while a menu
  // or a drop-down list is open.
  if (!widget || widget->window() != this || QApplication::activePopupWidget())
    return false;
  const auto *key = static_cast<QKeyEvent *>(Event);
  if (type != QEvent::KeyRelease) {
    // Alt counts alone until another key comes with it.
    altAlone_ = key->key() == Qt::Key_Alt;
    // Only a bare F10 passes; Shift+F10, for example, goes on to the focused control.
    if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::NoModifier)
      return false;
    // Accepting the override makes Qt send F10 as an ordinary KeyPress, and that second event
    // activates the menu bar.
    if (type == QEvent::ShortcutOverride) {
      Event->accept(); // F10 is the window's, not a shortcut's
      return true;
    }
  } else {
    // The flag is read and cleared in one step, so each release needs a new press of Alt before it
    // can count.
    const bool alone = std::exchange(altAlone_, false);
    // A style that takes Alt to the menu bar itself must not see it done twice.
    if (key->key() != Qt::Key_Alt || !alone || key->isAutoRepeat() ||
        style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, mnuMain))
      return false;
  }
  // value(0) yields a null action for an empty menu bar, where indexing would be out of range.
  mnuMain->setActiveAction(mnuMain->actions().value(0));
  return true;
}

void TMainForm::OpenAddress(const QString &Path) { OpenOrSay(this, MakerUrl(Env.MakerHost, Path)); }

void TMainForm::mnuApeClick() {
  OpenAddress(QStringLiteral("/net/redir.php?dest=free-codecs_ape"));
}
void TMainForm::mnuFlacMetaflacClick() {
  OpenAddress(QStringLiteral("/net/redir.php?dest=free-codecs_flac"));
}
void TMainForm::mnuMP3Click() {
  OpenAddress(QStringLiteral("/net/redir.php?dest=free-codecs_lame"));
}
void TMainForm::mnuMP4Click() { OpenAddress(QStringLiteral("/net/redir.php?dest=nero_aac_codec")); }
void TMainForm::mnuHelpPdfClick() { OpenAddress(QStringLiteral("/net/Vorlix-Help.pdf")); }

void TMainForm::mnuAboutClick() {
  // The form is built at first use and then kept for later calls.
  if (!AboutForm)
    AboutForm = new TAboutForm(this, Env.MakerHost);
  AboutForm->Label1->setText(QStringLiteral("Vorlix version ") + FileVersion());
  // The label is resized after its text is set, because the size follows from the text.
  AboutForm->Label1->adjustSize();
  // The offset is taken from the window's frame in screen coordinates: a window at 50, 50 puts the
  // box at 250, 250.
  AboutForm->move(frameGeometry().topLeft() + QPoint(200, 200));
  AboutForm->exec();
}
