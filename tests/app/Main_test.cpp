// The main window built for real and driven headless: start-up, the controls, the tool
// check, the gauge and caption during a run, the rate options and the entry checks.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "AppTesting.h"
#include "app/Application.h"
#include "app/CueListBox.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "app/WrapCheckBox.h"
#include "engine/Mp4.h"
#include "update/version.h"

namespace {

// On Linux /proc/self/exe is the running test program, so the expected caption follows the version
// built into that binary and needs no change here when the version moves.
QString OwnFileVersion() {
  return QString::fromStdString(TVersion::QueryValue("/proc/self/exe", "FileVersion"));
}

// The text as shown: a mnemonic's marker taken out, a doubled one kept once.
QString Shown(const QString &text) {
  // An ampersand with a character after it is skipped and that character is taken as it stands:
  // "&Abort" gives "Abort" and "A&&B" gives "A&B". One at the very end has nothing to mark and
  // stays.
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size())
      ++i;
    shown += text[i];
  }
  return shown;
}

// qobject_cast gives null for another kind of widget, so the first matching kind decides;
// QAbstractButton covers push buttons, check boxes and radio buttons alike. A kind not listed
// gives an empty text, so a new row with such a widget needs its own branch here.
QString TextOf(QWidget *w) {
  if (auto *b = qobject_cast<QAbstractButton *>(w))
    return Shown(b->text());
  if (auto *l = qobject_cast<QLabel *>(w))
    return Shown(l->text());
  if (auto *g = qobject_cast<QGroupBox *>(w))
    return g->title();
  if (auto *e = qobject_cast<QLineEdit *>(w))
    return e->text();
  return QString();
}

} // namespace

// There is no common set-up: a test that shows the window or starts a conversion picks its own
// tool folder first, because the outcome depends on which tools are found. Several others call the
// window's handlers directly and never show it, which keeps the tool check out of them.
class WindowTest : public TAppTest {};

TEST_F(WindowTest, StartUpCaptionSizeAndInitialState) {
  UseAllFakeTools();
  // The text is put there so that the empty clipboard checked below is the work of the start and
  // not merely how the test began.
  QGuiApplication::clipboard()->setText(QStringLiteral("left over from before"));
  auto form = MakeForm();
  const QString version = OwnFileVersion();
  ASSERT_FALSE(version.isEmpty());
  ASSERT_NE(version, "?.?");
  ASSERT_NE(version, "0.0");
  EXPECT_EQ(form->windowTitle(), "Vorlix - APE/FLAC/MP3/WAV to MP4 transcoder " + version);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
  EXPECT_EQ(form->centralWidget()->size(), QSize(736, 577));
  // Equal minimum and maximum sizes mean the user cannot resize the window, which the fixed
  // positions of the controls rely on.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->btnAbort->isEnabled());
  EXPECT_FALSE(form->btnConvert->isEnabled());
  EXPECT_TRUE(form->btnClearCue->isEnabled());
  EXPECT_FALSE(form->PageControl1->isTabVisible(3));
  EXPECT_EQ(form->PageControl1->currentIndex(), 0);
  EXPECT_EQ(form->PageControl1->TabWidth(), 243);
  EXPECT_EQ(form->RegistryKey, "\\software\\Quendal\\VorlixC");
  // Ten rates fill entries 0 to 9, and entry 10 is an empty one behind them.
  EXPECT_EQ(form->RateTexts[0], "33");
  EXPECT_EQ(form->RateTexts[9], "381");
  EXPECT_EQ(form->RateTexts[10], "");
  EXPECT_EQ(form->stbarProcessing->PanelText(0), "decoding");
  EXPECT_EQ(form->stbarSavedTo->PanelText(0), "encoding");
  EXPECT_TRUE(form->stbarProcessing->font().bold());
  // The gauge counts to its own width in pixels, 733, and not to 100; the progress and caption
  // numbers in the later tests follow from that.
  EXPECT_EQ(form->prGauge->MaxValue(), 733);
  // First start: the constant-bitrate box alone is shown.
  EXPECT_TRUE(form->grpbxConstBitrate->isVisibleTo(form.get()));
  EXPECT_FALSE(form->grpbxFreeBitrate->isVisibleTo(form.get()));
  EXPECT_FALSE(form->grpbxQuality->isVisibleTo(form.get()));
  ShowForm(*form);
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
}

TEST_F(WindowTest, ControlsSitWhereTheBaseLayoutPlacesThem) {
  auto form = MakeForm();
  // A null Text leaves the text unchecked, while "" demands that it be empty, as for the group
  // boxes without a title.
  struct Row {
    QWidget *Control;
    QWidget *Parent;
    QRect Geometry; // x -1: moved to make room; width or height 0: grown to fit
    const char *Text;
  };
  TMainForm &f = *form;
  QWidget *client = f.centralWidget();
  const Row rows[] = {
      {f.pnlMain, client, {0, 0, 736, 229}, nullptr},
      {f.Label1, f.pnlMain, {104, 28, 0, 0}, "Conversion type:"},
      {f.cmbxConvert, f.pnlMain, {-1, 25, 0, 0}, nullptr},
      {f.grpbxCheckBoxes, f.pnlMain, {15, 59, 0, 0}, ""},
      {f.chbxOnTop, f.grpbxCheckBoxes, {8, 10, 0, 0}, "Always on Top"},
      {f.chbxVerify, f.grpbxCheckBoxes, {8, 31, 0, 0}, "Verify Only"},
      {f.chbxExitDone, f.grpbxCheckBoxes, {8, 52, 0, 0}, "Exit when Done"},
      {f.chbxUpdates, f.grpbxCheckBoxes, {8, 73, 0, 0}, "Auto Check for Updates"},
      {f.chbxHint, f.grpbxCheckBoxes, {8, 94, 0, 0}, "Show Hints"},
      {f.chbxNameIsTag,
       f.grpbxCheckBoxes,
       {8, 115, 0, 0},
       "Replace a missing Title Tag with the Filename"},
      {f.grpbxBitrateControl, f.pnlMain, {-1, 59, 0, 77}, "Bitrate control"},
      {f.rdbtnCBR, f.grpbxBitrateControl, {9, 15, 0, 0}, "Constant Bitrate (kbps)"},
      {f.rdbtnFreeBitrate, f.grpbxBitrateControl, {9, 33, 0, 0}, "Target Bitrate (kbps)"},
      {f.rdbtnQuality, f.grpbxBitrateControl, {9, 51, 0, 0}, "Target Quality"},
      {f.grpbxConvert, f.pnlMain, {603, 2, 120, 221}, ""},
      {f.pnlConvert, f.grpbxConvert, {10, 15, 102, 82}, nullptr},
      {f.btnConvert, f.pnlConvert, {1, 1, 100, 80}, "    Start Conversion"},
      {f.pnlAbort, f.grpbxConvert, {11, 111, 102, 57}, nullptr},
      {f.btnAbort, f.pnlAbort, {1, 1, 100, 55}, "Abort"},
      {f.pnlClearCue, f.grpbxConvert, {11, 182, 102, 27}, nullptr},
      {f.btnClearCue, f.pnlClearCue, {1, 1, 100, 25}, "Clear CueList"},
      {f.grpbxConstBitrate, client, {-1, 2, 0, 174}, "Constant bitrate"},
      {f.lbxRate, f.grpbxConstBitrate, {29, 18, 0, 138}, nullptr},
      {f.grpbxFreeBitrate, client, {-1, 46, 0, 85}, "Free bitrate"},
      {f.ediFreeBitrate, f.grpbxFreeBitrate, {29, 29, 28, 21}, nullptr},
      {f.lblFreeBitrate, f.grpbxFreeBitrate, {19, 56, 0, 0}, "(33  -- 381)"},
      {f.grpbxQuality, client, {-1, 91, 0, 85}, "Quality"},
      {f.ediQuality, f.grpbxQuality, {29, 32, 28, 21}, nullptr},
      {f.lblQuality, f.grpbxQuality, {23, 56, 0, 0}, "(0 -- 99)"},
      {f.PageControl1, client, {0, 229, 733, 292}, nullptr},
      {f.stbarProcessing, client, {0, 520, 733, 19}, nullptr},
      {f.stbarSavedTo, client, {0, 540, 733, 19}, nullptr},
      {f.prGauge, client, {0, 562, 733, 13}, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Control->metaObject()->className() + std::string(" at ") +
                 std::to_string(row.Geometry.x()) + "," + std::to_string(row.Geometry.y()));
    EXPECT_EQ(row.Control->parentWidget(), row.Parent);
    if (row.Geometry.x() >= 0) {
      EXPECT_EQ(row.Control->pos(), row.Geometry.topLeft());
    } else {
      EXPECT_EQ(row.Control->y(), row.Geometry.y());
    }
    if (row.Geometry.width() > 0) {
      EXPECT_EQ(row.Control->width(), row.Geometry.width());
    }
    if (row.Geometry.height() > 0) {
      EXPECT_EQ(row.Control->height(), row.Geometry.height());
    }
    if (row.Text) {
      EXPECT_EQ(TextOf(row.Control), QString::fromUtf8(row.Text));
    }
  }
  // Where the window's font needs more room than the base layout gives, these grow and never
  // shrink.
  const std::pair<QWidget *, QSize> grown[] = {
      {f.cmbxConvert, {216, 21}},       {f.grpbxCheckBoxes, {149, 150}},
      {f.chbxNameIsTag, {129, 29}},     {f.lblFreeBitrate, {55, 13}},
      {f.lblQuality, {40, 13}},         {f.grpbxBitrateControl, {153, 77}},
      {f.grpbxConstBitrate, {86, 174}}, {f.lbxRate, {28, 138}},
  };
  // Room is made leftwards: the value boxes end where the base layout ends them, the bitrate
  // group left of them.
  for (QWidget *group : {f.grpbxConstBitrate, f.grpbxFreeBitrate, f.grpbxQuality}) {
    // The right edge is fixed at 510 + 86 = 596, short of the conversion group at 603. A group
    // that needs a width of 100 therefore starts at 496. QRect::right() is x + width - 1, hence
    // the added 1.
    EXPECT_LE(group->x(), 510);
    EXPECT_EQ(group->geometry().right() + 1, 510 + 86);
    EXPECT_EQ(group->width(), f.grpbxConstBitrate->width());
  }
  // In the base layout this group ends at 347 + 153 = 500, ten pixels before the value boxes. As
  // those grow to the left it has to move left too, or they would overlap.
  EXPECT_LE(f.grpbxBitrateControl->x(), 347);
  EXPECT_LT(f.grpbxBitrateControl->geometry().right(), f.grpbxConstBitrate->x());
  EXPECT_GE(f.cmbxConvert->x(), f.Label1->geometry().right());
  for (const auto &[control, base] : grown) {
    EXPECT_GE(control->width(), base.width()) << control->metaObject()->className();
    EXPECT_GE(control->height(), base.height()) << control->metaObject()->className();
  }
  EXPECT_TRUE(f.btnConvert->font().bold());
  EXPECT_EQ(f.btnConvert->font().pixelSize(), 13);
  EXPECT_EQ(f.btnClearCue->font().pixelSize(), 11);
  EXPECT_EQ(f.cmbxConvert->itemText(0), "All Audio files combined into one MP4 file");
  EXPECT_EQ(f.cmbxConvert->itemText(1), "Each Audio file into a separate MP4 file");
  QStringList rates;
  for (int i = 0; i < f.lbxRate->count(); ++i)
    rates << f.lbxRate->item(i)->text();
  EXPECT_EQ(rates,
            QStringList({"33", "66", "100", "128", "146", "192", "238", "285", "332", "381"}));
  EXPECT_EQ(f.ediFreeBitrate->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  const QStringList tabs = {f.PageControl1->tabText(0), f.PageControl1->tabText(1),
                            f.PageControl1->tabText(2), f.PageControl1->tabText(3)};
  EXPECT_EQ(tabs, QStringList({"Cue List", "Error List", "Tag List", "Log"}));
  // The first panel holds its longest text; the second ends where the base layout ends it.
  EXPECT_GE(f.stbarProcessing->Panel(0)->width(), 64);
  // The second panel's right edge stays at 64 + 2 + 630 = 696, so what the first panel gains in
  // width the second gives up.
  EXPECT_EQ(f.stbarProcessing->Panel(1)->geometry().right() + 1, 64 + 2 + 630);
  EXPECT_EQ(f.dlgSave.Filters,
            QStringList({"MP4 (*.mp4)", "M4A (*.m4a)", "M4R (*.m4r)", "M4B (*.m4b)"}));
}

TEST_F(WindowTest, MissingToolsAreListedInOrderAtTheirOffset) {
  MakeToolFolder({});
  auto form = MakeForm();
  form->move(120, 80);
  // The check runs with the first showing, so the box arrives some time after this call and is
  // waited for.
  ShowForm(*form);
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Seen.isEmpty(); }));
  const TBoxSeen &box = boxes_.Seen.first();
  EXPECT_EQ(
      box.Text,
      "One or more Codecs missing:\n\nmac.exe\nflac.exe\nmetaflac.exe\nlame.exe\nneroaacenc.exe\n"
      "neroaactag.exe\nSleep.exe(part of Vorlix zip!)\n\nUse the \"Get Codecs\" menu item\n"
      "to download the Codecs.");
  EXPECT_EQ(box.Icon, QMessageBox::Critical);
  EXPECT_EQ(box.Buttons, QMessageBox::Ok);
  // The offset counts from the window's outer corner, frame included: moved to (120, 80), the box
  // is due at (340, 220).
  EXPECT_EQ(box.Pos, form->frameGeometry().topLeft() + QPoint(220, 140));
  // The check belongs to the first showing: a box closing does not bring it back.
  QTest::qWait(100);
  EXPECT_EQ(boxes_.Seen.size(), 1);
}

TEST_F(WindowTest, OnlyTheMissingToolsAreNamedAndNamesIgnoreCase) {
  // File names on Linux differ by case, so MAC.EXE satisfies mac.exe only because the check
  // compares without regard to it. Just lame.exe and Sleep.exe are absent, and they keep their
  // place in the order of the full list.
  MakeToolFolder({"MAC.EXE", "flac.exe", "metaflac.exe", "neroAacEnc.exe", "neroAacTag.exe"});
  auto form = MakeForm();
  EXPECT_FALSE(form->CodecsPresent());
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(
      boxes_.Seen[0].Text.split('\n'),
      QStringList({"One or more Codecs missing:", "", "lame.exe", "Sleep.exe(part of Vorlix zip!)",
                   "", "Use the \"Get Codecs\" menu item", "to download the Codecs."}));
  // The same window is asked again after the folder has been filled: the tools are looked up at
  // each call and no earlier answer is kept. A complete folder adds no box, so the count stays at
  // 1.
  UseAllFakeTools();
  EXPECT_TRUE(form->CodecsPresent());
  EXPECT_EQ(boxes_.Seen.size(), 1);
}

TEST_F(WindowTest, StartWithMissingToolsEmptiesTheCueList) {
  MakeToolFolder({});
  auto form = MakeForm();
  // The entries go straight into the list, past the drop handling, so the button has to be enabled
  // by hand; otherwise finding it disabled afterwards would prove nothing. The files need not
  // exist, because the start ends at the tool check.
  form->lbxCueList->addItems({"/x/a.wav", "/x/b.wav"});
  form->btnConvert->setEnabled(true);
  form->btnConvertClick();
  EXPECT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(form->lbxCueList->count(), 0);
  EXPECT_FALSE(form->btnConvert->isEnabled());
  EXPECT_TRUE(form->btnClearCue->isEnabled());
  EXPECT_EQ(form->stbarProcessing->PanelText(0), "Ready");
}

TEST_F(WindowTest, StartWithAnEmptyCueListOnlySaysReady) {
  UseAllFakeTools();
  auto form = MakeForm();
  form->btnConvertClick();
  EXPECT_TRUE(boxes_.Seen.isEmpty());
  EXPECT_EQ(form->stbarProcessing->PanelText(0), "Ready");
  EXPECT_FALSE(form->Running);
}

TEST_F(WindowTest, GaugeColourCaptionAndStatusFollowTheJob) {
  auto form = MakeForm();
  TMP4 &job = *form->Job;
  job.Percent = 50;
  job.Phase = TMP4::DecodingFlac;
  form->JobProgress(&job);
  // 733 * 50 / 100 is 366.5 and is cut to 366. The caption is worked out from that gauge position,
  // 366 * 100 / 733 = 49.9, and cut again, which is why half way reads 49%.
  EXPECT_EQ(form->prGauge->Progress(), 366);
  EXPECT_EQ(form->windowTitle(), "Vorlix -  decode 49%");
  EXPECT_EQ(form->prGauge->ForeColor(), 255);
  EXPECT_TRUE(form->prGauge->isEnabled());

  // The colours are numbers with red in the lowest byte: 255 is red, 65280 green and 0xFF0000
  // blue. 0x527CA6 therefore has red A6, green 7C and blue 52.
  const std::pair<TMP4::TPhase, int> colours[] = {{TMP4::DecodingApe, 0x527CA6},
                                                  {TMP4::DecodingFlac, 255},
                                                  {TMP4::DecodingMp3, 65280},
                                                  {TMP4::DecodingWav, 0xFF0000},
                                                  {TMP4::Encoding, 0xFF0000}};
  for (auto [phase, colour] : colours) {
    job.Phase = phase;
    form->JobProgress(&job);
    EXPECT_EQ(form->prGauge->ForeColor(), colour) << "phase " << phase;
  }
  job.Percent = 100;
  job.OutputName = QStringLiteral("/out/Album.mp4");
  // The panel is filled first so that its clearing by the next call can be seen. The phase is
  // still Encoding from the loop's last round, which gives the caption its "encode".
  form->stbarProcessing->SetPanelText(1, "/in/a.flac");
  form->AbortFlag = true;
  form->JobProgress(&job);
  // The window's AbortFlag reaches the job through this progress call, so a job that stopped
  // reporting progress would not learn of an abort this way.
  EXPECT_TRUE(job.Abort);
  EXPECT_FALSE(form->prGauge->isEnabled());
  EXPECT_EQ(form->prGauge->Progress(), 733);
  EXPECT_EQ(form->windowTitle(), "Vorlix -  encode 100%");
  EXPECT_EQ(form->stbarProcessing->PanelText(1), "");
  EXPECT_EQ(form->stbarSavedTo->PanelText(1), "/out/Album.mp4");

  // Tagging counts polls on a gauge of 100 and restores it afterwards.
  form->JobTagStart(&job);
  EXPECT_FALSE(form->prGauge->ShowText());
  EXPECT_EQ(form->stbarProcessing->PanelText(0), "tagging...");
  EXPECT_EQ(form->stbarSavedTo->PanelText(1), "");
  // The polls go past the gauge's end on purpose: the bar stops at 100 while TagPollCount runs on
  // to 150.
  for (int i = 0; i < 150; ++i)
    form->JobTagProgress(&job);
  EXPECT_EQ(form->prGauge->Progress(), 100);
  EXPECT_EQ(form->TagPollCount, 150);
  form->JobTagged(&job);
  EXPECT_TRUE(form->prGauge->ShowText());
  EXPECT_EQ(form->prGauge->MaxValue(), 733);
  EXPECT_EQ(form->stbarSavedTo->PanelText(1), "/out/Album.mp4");
}

TEST_F(WindowTest, RateModesShowTheirBoxAndBuildTheEncoderOptions) {
  auto form = MakeForm();
  TMainForm &f = *form;
  f.lbxRate->setCurrentRow(5);
  f.rdbtnCBR->click();
  // Picking a row does not count as rebuilding the options, so they are built by hand after each
  // choice. Row 5 is "192", and its kbps become bits per second, 192000.
  f.ApplyRateMode();
  EXPECT_EQ(f.Job->EncoderOptions, "-cbr 192000");
  f.lbxRate->setCurrentRow(0);
  f.ApplyRateMode();
  EXPECT_EQ(f.Job->EncoderOptions, "-cbr 33000");
  f.lbxRate->setCurrentRow(-1);
  f.ApplyRateMode();
  EXPECT_EQ(f.Job->EncoderOptions, "-cbr 192000") << "no selection counts as 192";

  // The text is entered before the click because the click itself builds the options, here with no
  // call of ApplyRateMode.
  f.ediFreeBitrate->setText("200");
  f.rdbtnFreeBitrate->click();
  EXPECT_EQ(f.RateMode, 1);
  EXPECT_EQ(f.Job->EncoderOptions, "-br 200000");
  EXPECT_TRUE(f.grpbxFreeBitrate->isVisibleTo(&f));
  EXPECT_FALSE(f.grpbxConstBitrate->isVisibleTo(&f));

  f.ediQuality->setText("7");
  f.rdbtnQuality->click();
  EXPECT_EQ(f.RateMode, 2);
  EXPECT_EQ(f.Job->EncoderOptions, "-q 0.7");
  EXPECT_TRUE(f.grpbxQuality->isVisibleTo(&f));
  EXPECT_FALSE(f.grpbxFreeBitrate->isVisibleTo(&f));
  EXPECT_FALSE(f.grpbxConstBitrate->isVisibleTo(&f));

  // A mode outside 0 to 2, such as a stored 7, falls back to the constant bitrate, and the button
  // and RateMode agree on it.
  f.SelectRateMode(7);
  EXPECT_TRUE(f.rdbtnCBR->isChecked());
  EXPECT_EQ(f.RateMode, 0);
}

TEST_F(WindowTest, EntriesAreEmptiedByTheirLengthRuleAndCorrectedAtStart) {
  UseAllFakeTools();
  auto form = MakeForm();
  TMainForm &f = *form;
  // Typing: a fourth digit empties the bitrate, a third the quality; letters never get in.
  f.ediFreeBitrate->clear();
  // After "400" the field is still full and valid; the last 0 makes four digits and empties it.
  QTest::keyClicks(f.ediFreeBitrate, "4000");
  EXPECT_EQ(f.ediFreeBitrate->text(), "");
  f.ediQuality->clear();
  QTest::keyClicks(f.ediQuality, "1a2");
  EXPECT_EQ(f.ediQuality->text(), "12");
  QTest::keyClicks(f.ediQuality, "3");
  EXPECT_EQ(f.ediQuality->text(), "");
  // Both fields are empty at this point, and the start fills in 128 and 50. These are not the
  // defaults of a first start, 126 and 33. The cue list is empty, so no conversion follows.
  f.btnConvertClick();
  EXPECT_EQ(f.ediFreeBitrate->text(), "128");
  EXPECT_EQ(f.ediQuality->text(), "50");

  // 32 and 382 lie one step outside the range and 33 and 381 on its ends. setText can bring in a
  // letter that typing could not, so "12a" reaches the check and is replaced by 128, like the
  // empty entry.
  const std::pair<const char *, const char *> cases[] = {
      {"32", "33"}, {"382", "381"}, {"33", "33"}, {"381", "381"},
      {"0", "33"},  {"12a", "128"}, {"", "128"}};
  for (auto [typed, corrected] : cases) {
    f.ediFreeBitrate->setText(typed);
    f.ValidateEntries();
    EXPECT_EQ(f.ediFreeBitrate->text(), corrected) << "typed " << typed;
  }
}

TEST_F(WindowTest, ConversionTypeFollowsTheUsersChoiceOnly) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->cmbxConvert->setCurrentIndex(1);
  EXPECT_EQ(form->ConvertMode, 0) << "a selection from the program is no change";
  form->cmbxConvert->setFocus();
  // The list has two entries and the second is already selected, so Down would change nothing yet.
  // Up goes to the first without leaving ConvertMode to chance, and Down then makes the change
  // that a user would make.
  QTest::keyClick(form->cmbxConvert, Qt::Key_Up);
  EXPECT_EQ(form->cmbxConvert->currentIndex(), 0);
  QTest::keyClick(form->cmbxConvert, Qt::Key_Down);
  EXPECT_EQ(form->ConvertMode, 1);
}

TEST_F(WindowTest, AlwaysOnTopKeepsTheWindowShownAndTakingDrops) {
  UseAllFakeTools();
  auto form = MakeForm();
  ShowForm(*form);
  // Qt hides a window when its flags change and may give it a new native window. It has to be
  // shown again afterwards, and drops have to work on it as before, which the file dropped below
  // proves.
  form->chbxOnTop->click();
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->isVisible());
  const QString wav = MakeAudio("a.wav");
  Drop(*form, {wav});
  EXPECT_EQ(Entries(*form), QStringList({wav}));
  form->chbxOnTop->click();
  EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->isVisible());
}

namespace {
// A widget whose handler fails, as any of the window's handlers might.
class TFailingWidget : public QWidget {
protected:
  // Qt's event handling is not made for exceptions passing through it, so this one must be caught
  // around the delivery of the event. The widget is not the main window, which shows that the
  // catching does not depend on the window's own handlers.
  void mousePressEvent(QMouseEvent *) override {
    throw std::runtime_error("handler failed on purpose");
  }
};
} // namespace

TEST_F(WindowTest, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
  TFailingWidget widget;
  widget.resize(50, 50);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QTest::mouseClick(&widget, Qt::LeftButton);
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "handler failed on purpose");
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Critical);
  // A second click is delivered and reported too: one failure does not stop later events.
  QTest::mouseClick(&widget, Qt::LeftButton);
  EXPECT_EQ(boxes_.Seen.size(), 2);
}

TEST_F(WindowTest, TheGaugeIsFramedAndPaintedWithTheCaption) {
  auto form = MakeForm();
  ShowForm(*form);
  // What the window shows now: its backing store, without another turn of the event loop.
  const auto shown = [&] {
    // The picture is of the whole window, so the gauge's area is cut out at its position within
    // the form.
    return form->screen()
        ->grabWindow(form->winId())
        .toImage()
        .copy(QRect(form->prGauge->mapTo(form.get(), QPoint(0, 0)), form->prGauge->size()));
  };
  const QColor face = form->prGauge->palette().color(QPalette::Window);
  QImage idle = shown();
  const int middle = idle.height() / 2;
  EXPECT_NE(idle.pixelColor(0, middle), face) << "framed";
  EXPECT_NE(idle.pixelColor(idle.width() / 3, 0), face) << "framed";
  // Five pixels in is past the frame but still at the left end, where a bar would show first; the
  // plain background means that there is none yet.
  EXPECT_EQ(idle.pixelColor(5, middle), face);

  TMP4 &job = *form->Job;
  job.Percent = 50;
  job.Phase = TMP4::DecodingFlac;
  form->JobProgress(&job);
  ASSERT_EQ(form->windowTitle(), "Vorlix -  decode 49%");
  // No events are processed between JobProgress and this picture, so the gauge has to paint within
  // the call. A repaint merely queued for later would leave the old, empty bar here beside the new
  // caption.
  const QImage running = shown();
  EXPECT_EQ(running.pixelColor(5, middle), QColor(Qt::red)) << "the bar with the caption";
  // At 366 of 733 the bar ends near the middle, so the right end still has the background's
  // colour.
  EXPECT_EQ(running.pixelColor(running.width() - 5, middle), face);
}

// The percentage over the bar keeps the contrast that text needs (4.5 to 1 as the web's
// accessibility rules count it) on every phase's colour, also when an abort pales the bar.
TEST_F(WindowTest, TheGaugesPercentageIsReadableOverTheBar) {
  auto form = MakeForm();
  ShowForm(*form);
  const auto luminance = [](QColor c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  // The lighter colour goes on top whichever comes first, so the order of the arguments does not
  // matter. Equal colours give 1 and black on white gives 21.
  const auto contrast = [&](QColor a, QColor b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  };
  TMP4 &job = *form->Job;
  // A full bar lies under the whole percentage text, so the text is measured against the bar
  // alone.
  job.Percent = 100;
  for (bool aborting : {false, true}) {
    form->AbortFlag = aborting;
    // DecodingWav is left out because it has the same colour as Encoding.
    for (TMP4::TPhase phase :
         {TMP4::DecodingApe, TMP4::DecodingFlac, TMP4::DecodingMp3, TMP4::Encoding}) {
      SCOPED_TRACE(std::to_string(phase) + (aborting ? " aborting" : ""));
      job.Phase = phase;
      form->JobProgress(&job);
      const QImage bar = form->prGauge->grab().toImage();
      // This point is inside the frame and well left of the centred text, so it holds the bar's
      // plain colour.
      const QColor fill = bar.pixelColor(4, bar.height() / 2);
      // The text's own colour is where it differs most from the bar.
      double best = 1;
      // The search covers the middle third, where the text stands, and leaves out the top and
      // bottom rows, whose frame could pass for readable text.
      for (int y = 1; y < bar.height() - 1; ++y)
        for (int x = bar.width() / 3; x < bar.width() * 2 / 3; ++x)
          best = std::max(best, contrast(bar.pixelColor(x, y), fill));
      EXPECT_GE(best, 4.5) << "on " << fill.name().toStdString();
    }
  }
}

TEST_F(WindowTest, TheWindowCarriesVorlixsOwnIcon) {
  auto form = MakeForm();
  const QImage icon = form->windowIcon().pixmap(128, 128).toImage();
  // QIcon may return a smaller picture than asked for but does not enlarge one, so this size
  // proves that the icon carries an image of at least 128 pixels. The fixed points below depend on
  // it.
  ASSERT_EQ(icon.size(), QSize(128, 128));
  EXPECT_EQ(icon.pixelColor(2, 2).alpha(), 0) << "outside the rounded tile";
  const QColor tile = icon.pixelColor(64, 110);
  // Margins are compared, not an exact colour, so a slightly different shade of blue still passes.
  EXPECT_GT(tile.blue(), tile.red() + 60) << "the blue tile";
  EXPECT_GT(tile.blue(), tile.green() + 40);
}
