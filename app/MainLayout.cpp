// The main window's controls: each made, placed and sized here.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/CueListBox.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "app/WrapCheckBox.h"
#include "engine/Rates.h"

namespace {

QFont FormFont(int pixelHeight, bool bold = false) {
  QFont font;
  // Tahoma where it is installed, else the narrow face closest to its width.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Sans Serif")});
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

QFrame *Panel(QWidget *parent, int x, int y, int w, int h) {
  auto *panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(x, y, w, h);
  return panel;
}

QGroupBox *Group(QWidget *parent, const QString &caption, int x, int y, int w, int h) {
  auto *group = new QGroupBox(caption, parent);
  group->setGeometry(x, y, w, h);
  return group;
}

template <class T>
T *Place(T *widget, int x, int y, int w, int h) {
  widget->setGeometry(x, y, w, h);
  return widget;
}

QLabel *Caption(QWidget *parent, const QString &text, int x, int y) {
  auto *label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QPlainTextEdit *Memo(QWidget *page, bool scrollBar) {
  auto *memo = new QPlainTextEdit(page);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo);
  return memo;
}

QLineEdit *DigitsEntry(QWidget *parent, const QString &text, int x, int y) {
  auto *edit = new QLineEdit(text, parent);
  edit->setGeometry(x, y, 28, 21);
  edit->setAlignment(Qt::AlignCenter);
  edit->setTextMargins(0, 0, 0, 0);
  // Only digits come from the keyboard; the program may still set any text.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

} // namespace

void TMainForm::CreateControls() {
  setFont(FormFont(11));
  auto *client = new QWidget(this);
  setCentralWidget(client);
  client->setFixedSize(733, 577);

  pnlMain = new QFrame(client);
  static_cast<QFrame *>(pnlMain)->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlMain->setGeometry(0, 0, 733, 229);

  Label1 = Caption(pnlMain, QStringLiteral("Conversion type:"), 104, 28);
  cmbxConvert = Place(new QComboBox(pnlMain), 193, 25, 216, 21);
  cmbxConvert->addItems({QStringLiteral("All Audio files combined into one MP4 file"),
                         QStringLiteral("Each Audio file into a separate MP4 file")});
  cmbxConvert->setCurrentIndex(0);
  {
    // The items must be readable whole in the width the window gives the box.
    QFont font = cmbxConvert->font();
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(cmbxConvert->itemText(0)) > 216 - 34)
      font.setPixelSize(font.pixelSize() - 1);
    cmbxConvert->setFont(font);
  }

  grpbxCheckBoxes = Group(pnlMain, QString(), 15, 59, 149, 150);
  const auto check = [this](const QString &text, int y, bool checked) {
    auto *box = Place(new QCheckBox(text, grpbxCheckBoxes), 8, y, 137, 17);
    box->setChecked(checked);
    return box;
  };
  chbxOnTop = check(QStringLiteral("Always on Top"), 10, false);
  chbxVerify = check(QStringLiteral("Verify Only"), 31, false);
  chbxExitDone = check(QStringLiteral("Exit when Done"), 52, false);
  chbxUpdates = check(QStringLiteral("Auto Check for Updates"), 73, true);
  chbxHint = check(QStringLiteral("Show Hints"), 94, true);
  chbxNameIsTag =
      Place(new TWrapCheckBox(QStringLiteral("Replace a missing Title Tag with the Filename"),
                              grpbxCheckBoxes),
            8, 115, 129, 29);
  chbxNameIsTag->setChecked(true);

  grpbxBitrateControl = Group(pnlMain, QStringLiteral("Bitrate control"), 347, 59, 153, 77);
  rdbtnCBR = Place(new QRadioButton(QStringLiteral("Constant Bitrate (kbps)"), grpbxBitrateControl),
                   9, 15, 140, 17);
  rdbtnFreeBitrate =
      Place(new QRadioButton(QStringLiteral("Target Bitrate (kbps)"), grpbxBitrateControl), 9, 33,
            140, 17);
  rdbtnQuality = Place(new QRadioButton(QStringLiteral("Target Quality"), grpbxBitrateControl), 9,
                       51, 140, 17);
  rdbtnCBR->setChecked(true);

  grpbxConvert = Group(pnlMain, QString(), 603, 2, 120, 221);
  pnlConvert = Panel(grpbxConvert, 10, 15, 102, 82);
  btnConvert =
      Place(new TWrapButton(QStringLiteral("    Start Conversion"), pnlConvert), 1, 1, 100, 80);
  btnConvert->setFont(FormFont(13, true));
  pnlAbort = Panel(grpbxConvert, 11, 111, 102, 57);
  btnAbort = Place(new QPushButton(QStringLiteral("Abort"), pnlAbort), 1, 1, 100, 55);
  btnAbort->setFont(FormFont(13, true));
  pnlClearCue = Panel(grpbxConvert, 11, 182, 102, 27);
  btnClearCue = Place(new QPushButton(QStringLiteral("Clear CueList"), pnlClearCue), 1, 1, 100, 25);
  btnClearCue->setFont(FormFont(11, true));

  // The three value boxes share one column; only the chosen mode's box is shown.
  grpbxConstBitrate = Group(client, QStringLiteral("Constant bitrate"), 510, 2, 86, 174);
  lbxRate = Place(new QListWidget(grpbxConstBitrate), 29, 18, 28, 138);
  for (const QString &rate : ConstantBitrateTexts()) {
    auto *item = new QListWidgetItem(rate, lbxRate);
    item->setSizeHint(QSize(24, 13));
  }
  lbxRate->setUniformItemSizes(true);
  lbxRate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbxRate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  grpbxFreeBitrate = Group(client, QStringLiteral("Free bitrate"), 510, 46, 86, 85);
  ediFreeBitrate = DigitsEntry(grpbxFreeBitrate, QStringLiteral("128"), 29, 29);
  lblFreeBitrate =
      Place(new QLabel(QStringLiteral("(33  -- 381)"), grpbxFreeBitrate), 19, 56, 55, 13);

  grpbxQuality = Group(client, QStringLiteral("Quality"), 510, 91, 86, 85);
  ediQuality = DigitsEntry(grpbxQuality, QStringLiteral("50"), 29, 32);
  lblQuality = Place(new QLabel(QStringLiteral("(0 -- 99)"), grpbxQuality), 23, 56, 40, 13);

  PageControl1 = Place(new TPageControl(client), 0, 229, 733, 292);
  TabSheet1 = new QWidget;
  lbxCueList = new TCueListBox(TabSheet1);
  {
    auto *layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbxCueList);
  }
  PageControl1->addTab(TabSheet1, QStringLiteral("Cue List"));
  TabSheet2 = new QWidget;
  memError = Memo(TabSheet2, true);
  PageControl1->addTab(TabSheet2, QStringLiteral("Error List"));
  TabSheet3 = new QWidget;
  memTagList = Memo(TabSheet3, false);
  PageControl1->addTab(TabSheet3, QStringLiteral("Tag List"));
  TabSheet4 = new QWidget;
  memLog = Memo(TabSheet4, true);
  PageControl1->addTab(TabSheet4, QStringLiteral("Log"));

  stbarProcessing = Place(new TStatusBar(client, {64, 630}), 0, 520, 733, 19);
  stbarProcessing->SetPanelText(0, QStringLiteral("decoding"));
  stbarSavedTo = Place(new TStatusBar(client, {64, 630}), 0, 540, 733, 19);
  stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));

  prGauge = Place(new TCGauge(client), 0, 562, 733, 13);
  prGauge->SetMaxValue(733);

  dlgSave.Filters = {QStringLiteral("MP4 (*.mp4)"), QStringLiteral("M4A (*.m4a)"),
                     QStringLiteral("M4R (*.m4r)"), QStringLiteral("M4B (*.m4b)")};

  mnuMain = menuBar();
  mnuFile = mnuMain->addMenu(QStringLiteral("File"));
  mnuAddFiles = mnuFile->addAction(QStringLiteral("Add Files..."));
  mnuAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  mnuAddFolder = mnuFile->addAction(QStringLiteral("Add Folder..."));
  mnuAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  mnuFile->addSeparator();
  mnuQuit = mnuFile->addAction(QStringLiteral("Quit"));
  mnuQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  mnuCodecs = mnuMain->addMenu(QStringLiteral("Get Codecs"));
  mnuApe = mnuCodecs->addAction(QStringLiteral("APE"));
  mnuFlacMetaflac = mnuCodecs->addAction(QStringLiteral("FLAC && METAFLAC"));
  mnuMP3 = mnuCodecs->addAction(QStringLiteral("MP3"));
  mnuMP4 = mnuCodecs->addAction(QStringLiteral("MP4 (neroAacEnc && neroAacTag)"));
  mnuAbout = mnuMain->addAction(QStringLiteral("About"));
  mnuHelpPdf = mnuMain->addAction(QStringLiteral("Help (pdf)"));
}
