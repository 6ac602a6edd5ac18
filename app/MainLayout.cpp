// The main window's controls: each made, placed and sized here.
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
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
#include "app/WindowFit.h"
#include "app/WrapCheckBox.h"
#include "engine/Rates.h"

namespace {

// The layout's scale: what the desktop's font asks for, as far as the screen holds it (the
// device scale has given way first, app/WindowFit.h), fonts and places alike, so that no text
// is cut.
double WindowScale() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return std::max(1.0, QFontInfo(QApplication::font()).pixelSize() / 12.0);
  const TWindowFit fit = WindowFitOn(*screen, QApplication::font());
  return std::min(fit.Wanted, fit.Fits);
}

int Scaled(double s, int value) { return static_cast<int>(std::lround(value * s)); }

QRect Scaled(double s, int x, int y, int w, int h) {
  return QRect(Scaled(s, x), Scaled(s, y), Scaled(s, w), Scaled(s, h));
}

QFont FormFont(double s, int pixelHeight, bool bold = false) {
  // Tahoma where it is installed, else the desktop's own face.
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Tahoma"), QApplication::font().family()});
  font.setPixelSize(std::max(7, Scaled(s, pixelHeight)));
  font.setBold(bold);
  return font;
}

QFrame *Panel(double s, QWidget *parent, int x, int y, int w, int h) {
  auto *panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(Scaled(s, x, y, w, h));
  return panel;
}

QGroupBox *Group(double s, QWidget *parent, const QString &caption, int x, int y, int w, int h) {
  auto *group = new QGroupBox(caption, parent);
  group->setGeometry(Scaled(s, x, y, w, h));
  return group;
}

template <class T>
T *Place(double s, T *widget, int x, int y, int w, int h) {
  widget->setGeometry(Scaled(s, x, y, w, h));
  return widget;
}

QLabel *Caption(double s, QWidget *parent, const QString &text, int x, int y) {
  auto *label = new QLabel(text, parent);
  label->move(Scaled(s, x), Scaled(s, y));
  label->adjustSize();
  return label;
}

// What a group box needs for its caption.
int TitleWidth(double s, const QGroupBox *group) {
  return QFontMetrics(group->font()).horizontalAdvance(group->title()) + Scaled(s, 12);
}

// At least as wide as the widget asks for, as far as the room allows.
void Widen(QWidget *widget, int maxWidth) {
  const int width = widget->width();
  widget->resize(std::clamp(widget->sizeHint().width(), width, std::max(width, maxWidth)),
                 widget->height());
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

QLineEdit *DigitsEntry(double s, QWidget *parent, const QString &text, int x, int y) {
  auto *edit = new QLineEdit(text, parent);
  edit->setGeometry(Scaled(s, x, y, 28, 21));
  edit->setAlignment(Qt::AlignCenter);
  edit->setTextMargins(0, 0, 0, 0);
  // Only digits come from the keyboard; the program may still set any text.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

} // namespace

void TMainForm::FitOptions(double s) {
  // Where the window's font needs more room than the base layout gives, the check boxes' group
  // widens to the right, the value boxes and the bitrate group widen to the left into the free
  // space, and the buttons' column stays where it is.
  const QList<QCheckBox *> checks = {chbxOnTop, chbxVerify, chbxExitDone, chbxUpdates, chbxHint};
  int widest = 0;
  for (QCheckBox *box : checks)
    widest = std::max(widest, box->sizeHint().width());
  grpbxCheckBoxes->resize(std::max(grpbxCheckBoxes->width(), Scaled(s, 12) + widest),
                          grpbxCheckBoxes->height());
  for (QCheckBox *box : checks)
    Widen(box, grpbxCheckBoxes->width() - box->x());
  // The long caption keeps the window's font: it takes the rows it needs, the group as much.
  const int captionWidth = grpbxCheckBoxes->width() - chbxNameIsTag->x() - Scaled(s, 4);
  const int grow = std::max(0, chbxNameIsTag->RowsHeight(captionWidth) - chbxNameIsTag->height());
  chbxNameIsTag->resize(captionWidth, chbxNameIsTag->height() + grow);
  grpbxCheckBoxes->resize(grpbxCheckBoxes->width(), grpbxCheckBoxes->height() + grow);

  const QList<QGroupBox *> values = {grpbxConstBitrate, grpbxFreeBitrate, grpbxQuality};
  int valueWidth = Scaled(s, 86);
  for (QGroupBox *group : values)
    valueWidth = std::max(valueWidth, TitleWidth(s, group));
  for (QLabel *label : {lblFreeBitrate, lblQuality})
    valueWidth = std::max(valueWidth, label->x() + label->sizeHint().width() + Scaled(s, 4));
  for (QGroupBox *group : values)
    group->setGeometry(Scaled(s, 596) - valueWidth, group->y(), valueWidth, group->height());
  for (QLabel *label : {lblFreeBitrate, lblQuality})
    Widen(label, valueWidth - label->x());

  const QList<QRadioButton *> modes = {rdbtnCBR, rdbtnFreeBitrate, rdbtnQuality};
  widest = 0;
  for (QRadioButton *button : modes)
    widest = std::max(widest, button->sizeHint().width());
  const int bitrateWidth = std::max(
      {grpbxBitrateControl->width(), Scaled(s, 13) + widest, TitleWidth(s, grpbxBitrateControl)});
  const int right = grpbxConstBitrate->x() - Scaled(s, 10);
  grpbxBitrateControl->setGeometry(std::min(grpbxBitrateControl->x(), right - bitrateWidth),
                                   grpbxBitrateControl->y(), bitrateWidth,
                                   grpbxBitrateControl->height());
  for (QRadioButton *button : modes)
    Widen(button, bitrateWidth - button->x());
  int rateWidth = 0;
  for (int i = 0; i < lbxRate->count(); ++i)
    rateWidth = std::max(rateWidth,
                         QFontMetrics(lbxRate->font()).horizontalAdvance(lbxRate->item(i)->text()));
  // The style's item margins do not scale with the font.
  lbxRate->resize(std::max(lbxRate->width(), rateWidth + 12 + 2 * lbxRate->frameWidth()),
                  lbxRate->height());
  for (int i = 0; i < lbxRate->count(); ++i)
    lbxRate->item(i)->setSizeHint(
        QSize(lbxRate->width() - 2 * lbxRate->frameWidth(), Scaled(s, 13)));
  // The items are read whole, right of their caption; both move left where the room ends.
  const int roomRight = grpbxConstBitrate->x() - Scaled(s, 4);
  int comboX = std::max(cmbxConvert->x(), Label1->geometry().right() + Scaled(s, 5));
  const int over = comboX + cmbxConvert->sizeHint().width() - roomRight;
  if (over > 0) {
    const int shift = std::min(over, Label1->x() - Scaled(s, 4));
    Label1->move(Label1->x() - shift, Label1->y());
    comboX -= shift;
  }
  cmbxConvert->move(comboX, cmbxConvert->y());
  Widen(cmbxConvert, roomRight - comboX);
}

void TMainForm::CreateControls() {
  const double s = scale_ = WindowScale();
  setFont(FormFont(s, 11));
  auto *client = new QWidget(this);
  setCentralWidget(client);
  client->setFixedSize(Scaled(s, 733), Scaled(s, 577));

  pnlMain = new QFrame(client);
  static_cast<QFrame *>(pnlMain)->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlMain->setGeometry(Scaled(s, 0, 0, 733, 229));

  Label1 = Caption(s, pnlMain, QStringLiteral("Conversion t&ype:"), 104, 28);
  cmbxConvert = Place(s, new QComboBox(pnlMain), 193, 25, 216, 21);
  cmbxConvert->addItems({QStringLiteral("All Audio files combined into one MP4 file"),
                         QStringLiteral("Each Audio file into a separate MP4 file")});
  cmbxConvert->setCurrentIndex(0);
  grpbxCheckBoxes = Group(s, pnlMain, QString(), 15, 59, 149, 150);
  const auto check = [this, s](const QString &text, int y, bool checked) {
    auto *box = Place(s, new QCheckBox(text, grpbxCheckBoxes), 8, y, 137, 17);
    box->setChecked(checked);
    return box;
  };
  chbxOnTop = check(QStringLiteral("Always on &Top"), 10, false);
  chbxVerify = check(QStringLiteral("&Verify Only"), 31, false);
  chbxExitDone = check(QStringLiteral("E&xit when Done"), 52, false);
  chbxUpdates = check(QStringLiteral("Auto Check for &Updates"), 73, true);
  chbxHint = check(QStringLiteral("Show Hi&nts"), 94, true);
  chbxNameIsTag =
      Place(s,
            new TWrapCheckBox(QStringLiteral("&Replace a missing Title Tag with the Filename"),
                              grpbxCheckBoxes),
            8, 115, 129, 29);
  chbxNameIsTag->setChecked(true);

  grpbxBitrateControl = Group(s, pnlMain, QStringLiteral("Bitrate control"), 347, 59, 153, 77);
  rdbtnCBR =
      Place(s, new QRadioButton(QStringLiteral("C&onstant Bitrate (kbps)"), grpbxBitrateControl), 9,
            15, 140, 17);
  rdbtnFreeBitrate =
      Place(s, new QRadioButton(QStringLiteral("Target Bitrat&e (kbps)"), grpbxBitrateControl), 9,
            33, 140, 17);
  rdbtnQuality = Place(s, new QRadioButton(QStringLiteral("Target &Quality"), grpbxBitrateControl),
                       9, 51, 140, 17);
  rdbtnCBR->setChecked(true);

  grpbxConvert = Group(s, pnlMain, QString(), 603, 2, 120, 221);
  pnlConvert = Panel(s, grpbxConvert, 10, 15, 102, 82);
  btnConvert =
      Place(s, new TWrapButton(QStringLiteral("    &Start Conversion"), pnlConvert), 1, 1, 100, 80);
  btnConvert->setFont(FormFont(s, 13, true));
  pnlAbort = Panel(s, grpbxConvert, 11, 111, 102, 57);
  btnAbort = Place(s, new QPushButton(QStringLiteral("A&bort"), pnlAbort), 1, 1, 100, 55);
  btnAbort->setFont(FormFont(s, 13, true));
  pnlClearCue = Panel(s, grpbxConvert, 11, 182, 102, 27);
  btnClearCue =
      Place(s, new QPushButton(QStringLiteral("&Clear CueList"), pnlClearCue), 1, 1, 100, 25);
  btnClearCue->setFont(FormFont(s, 11, true));

  // The three value boxes share one column; only the chosen mode's box is shown.
  grpbxConstBitrate = Group(s, client, QStringLiteral("Constant bitrate"), 510, 2, 86, 174);
  lbxRate = Place(s, new QListWidget(grpbxConstBitrate), 29, 18, 28, 138);
  for (const QString &rate : ConstantBitrateTexts()) {
    auto *item = new QListWidgetItem(rate, lbxRate);
    item->setSizeHint(QSize(Scaled(s, 24), Scaled(s, 13)));
  }
  lbxRate->setUniformItemSizes(true);
  lbxRate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbxRate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  grpbxFreeBitrate = Group(s, client, QStringLiteral("Free bitrate"), 510, 46, 86, 85);
  ediFreeBitrate = DigitsEntry(s, grpbxFreeBitrate, QStringLiteral("128"), 29, 29);
  lblFreeBitrate =
      Place(s, new QLabel(QStringLiteral("(33  -- 381)"), grpbxFreeBitrate), 19, 56, 55, 13);

  grpbxQuality = Group(s, client, QStringLiteral("Quality"), 510, 91, 86, 85);
  ediQuality = DigitsEntry(s, grpbxQuality, QStringLiteral("50"), 29, 32);
  lblQuality = Place(s, new QLabel(QStringLiteral("(0 -- 99)"), grpbxQuality), 23, 56, 40, 13);

  FitOptions(s);

  PageControl1 = Place(s, new TPageControl(client), 0, 229, 733, 292);
  PageControl1->SetTabHeight(Scaled(s, 20));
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

  {
    // The first panel holds its longest text in the bars' bold font; the second ends where
    // it ends in the base layout.
    QFont bold = font();
    bold.setBold(true);
    const int first = std::max(Scaled(s, 64),
                               QFontMetrics(bold).horizontalAdvance(QStringLiteral("MP4 file(s)")) +
                                   TStatusBar::PanelPadding);
    const QList<int> widths = {first, Scaled(s, 64 + 630) - first};
    stbarProcessing = Place(s, new TStatusBar(client, widths, Scaled(s, 19)), 0, 520, 733, 19);
    stbarProcessing->SetPanelText(0, QStringLiteral("decoding"));
    stbarSavedTo = Place(s, new TStatusBar(client, widths, Scaled(s, 19)), 0, 540, 733, 19);
    stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));
  }

  prGauge = Place(s, new TCGauge(client), 0, 562, 733, 13);
  // One step a pixel, as the progress handler counts: 733 in the base layout.
  prGauge->SetMaxValue(prGauge->width());

  dlgSave.Filters = {QStringLiteral("MP4 (*.mp4)"), QStringLiteral("M4A (*.m4a)"),
                     QStringLiteral("M4R (*.m4r)"), QStringLiteral("M4B (*.m4b)")};

  mnuMain = menuBar();
  // The window's font is for its own controls; the menus keep the desktop's.
  mnuMain->setFont(QApplication::font());
  mnuFile = mnuMain->addMenu(QStringLiteral("&File"));
  mnuAddFiles = mnuFile->addAction(QStringLiteral("&Add Files..."));
  mnuAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  mnuAddFolder = mnuFile->addAction(QStringLiteral("Add F&older..."));
  mnuAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  mnuFile->addSeparator();
  mnuQuit = mnuFile->addAction(QStringLiteral("&Quit"));
  mnuQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  mnuCodecs = mnuMain->addMenu(QStringLiteral("&Get Codecs"));
  mnuApe = mnuCodecs->addAction(QStringLiteral("&APE"));
  mnuFlacMetaflac = mnuCodecs->addAction(QStringLiteral("&FLAC && METAFLAC"));
  mnuMP3 = mnuCodecs->addAction(QStringLiteral("&MP3"));
  mnuMP4 = mnuCodecs->addAction(QStringLiteral("MP&4 (neroAacEnc && neroAacTag)"));
  mnuAbout = mnuMain->addAction(QStringLiteral("&About"));
  mnuHelpPdf = mnuMain->addAction(QStringLiteral("&Help (pdf)"));
  mnuHelpPdf->setShortcut(QKeySequence::HelpContents);

  Label1->setBuddy(cmbxConvert);
  // Controls were made group by group; Tab goes the way the eye reads them: the conversion
  // type, the check boxes, the rate mode and its value, the buttons, then the pages.
  const QList<QWidget *> order = {cmbxConvert,         chbxOnTop,    chbxVerify,    chbxExitDone,
                                  chbxUpdates,         chbxHint,     chbxNameIsTag, rdbtnCBR,
                                  rdbtnFreeBitrate,    rdbtnQuality, lbxRate,       ediFreeBitrate,
                                  ediQuality,          btnConvert,   btnAbort,      btnClearCue,
                                  PageControl1->Bar(), lbxCueList,   memError,      memTagList};
  for (qsizetype i = 1; i < order.size(); ++i)
    setTabOrder(order[i - 1], order[i]);
}
