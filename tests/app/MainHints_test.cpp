// Hints switched by "Show Hints", the menu bar's addresses, the About box and the tabs.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include "AppTesting.h"
#include "ScopedEnv.h"
#include "app/About.h"
#include "app/CueListBox.h"
#include "app/Main.h"
#include "app/Maker.h"
#include "app/PageControl.h"
#include "app/WrapButton.h"

namespace {

// The hint the platform shows when the pointer rests on a control.
QString HintShownFor(QWidget *control) {
  QToolTip::hideText();
  // The platform lets a hint fade out before it is gone.
  EXPECT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }, 2000));
  const QPoint at = control->rect().center();
  QHelpEvent event(QEvent::ToolTip, at, control->mapToGlobal(at));
  QApplication::sendEvent(control, &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Collects the addresses the program asks the desktop to open.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void Open(const QUrl &url) { Opened << url; }
};

} // namespace

class HintsTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    form_ = MakeForm();
    form_->move(60, 40);
    ShowForm(*form_);
  }
  std::unique_ptr<TMainForm> form_;
};

TEST_F(HintsTest, ShowHintsSwitchesTheHintSetButNotTheStartButton) {
  const QString startHint =
      "After pressing the button you have to select a\ntarget folder name for the MP4 files and a "
      "filename.\nSome combinations of radiobuttons only need either\na folder name or a "
      "filename - or even neither";
  EXPECT_EQ(HintShownFor(form_->rdbtnQuality), "Select one of three encoding bitrate modes");
  EXPECT_EQ(HintShownFor(form_->btnAbort), "Press to terminate the program as soon \nas possible");
  EXPECT_EQ(HintShownFor(form_->btnConvert), startHint);
  EXPECT_EQ(HintShownFor(form_->btnClearCue), "Clears the cue list");
  EXPECT_EQ(form_->btnClearCue->toolTipDuration(), 10000);

  form_->chbxHint->click();
  EXPECT_EQ(HintShownFor(form_->btnClearCue), "");
  EXPECT_EQ(HintShownFor(form_->chbxVerify), "");
  EXPECT_EQ(HintShownFor(form_->lbxCueList->viewport()), "");
  EXPECT_EQ(HintShownFor(form_->rdbtnQuality), "");
  EXPECT_EQ(HintShownFor(form_->btnConvert), startHint);

  form_->chbxHint->click();
  EXPECT_EQ(HintShownFor(form_->lbxCueList->viewport()),
            "Shows a list of the audio files to be converted");
}

TEST_F(HintsTest, MenusOpenTheMakersPages) {
  env_.MakerHost = "maker.test";
  TUrlRecorder recorder;
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  for (QAction *item :
       {form_->mnuApe, form_->mnuFlacMetaflac, form_->mnuMP3, form_->mnuMP4, form_->mnuHelpPdf})
    item->trigger();
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  const QStringList expected = {"https://maker.test/net/redir.php?dest=free-codecs_ape",
                                "https://maker.test/net/redir.php?dest=free-codecs_flac",
                                "https://maker.test/net/redir.php?dest=free-codecs_lame",
                                "https://maker.test/net/redir.php?dest=nero_aac_codec",
                                "https://maker.test/net/Vorlix-Help.pdf"};
  QStringList opened;
  for (const QUrl &url : recorder.Opened)
    opened << url.toString();
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(form_->mnuFlacMetaflac->text(), "&FLAC && METAFLAC");
  EXPECT_EQ(form_->mnuFlacMetaflac->iconText(), "FLAC & METAFLAC");

  form_->EnableSettings(false);
  EXPECT_FALSE(form_->mnuAbout->isEnabled());
  EXPECT_FALSE(form_->mnuCodecs->menuAction()->isEnabled());
  EXPECT_FALSE(form_->mnuHelpPdf->isEnabled());
  form_->EnableSettings(true);
  EXPECT_TRUE(form_->mnuAbout->isEnabled());
}

// With no program for the address (no handler, no opener on the PATH) the user is told.
TEST_F(HintsTest, AnAddressNothingCanOpenIsSaid) {
  env_.MakerHost = "maker.test";
  QDir().mkpath(dir_.qfile("empty"));
  ScopedEnv path("PATH", dir_.file("empty"));
  form_->mnuHelpPdf->trigger();
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text,
            "No program could open the address:\nhttps://maker.test/net/Vorlix-Help.pdf");
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Warning);
}

TEST_F(HintsTest, AboutShowsTheVersionBesideTheWindow) {
  env_.MakerHost = "maker.test";
  TUrlRecorder recorder;
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  TAboutForm *seen = nullptr;
  QPoint seenAt;
  boxes_.OnOther = [&](QWidget *modal) {
    seen = dynamic_cast<TAboutForm *>(modal);
    if (!seen) {
      modal->close();
      return;
    }
    seenAt = seen->frameGeometry().topLeft();
    QTest::mouseClick(seen->Label3, Qt::LeftButton);
    QTest::mouseClick(seen->Button1, Qt::LeftButton);
  };
  form_->mnuAbout->trigger();
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(seen->isVisible());
  EXPECT_EQ(seen->windowTitle(), "About Vorlix");
  EXPECT_EQ(seen->size(), QSize(293, 172));
  const QString version = form_->windowTitle().section(' ', -1);
  EXPECT_EQ(seen->Label1->text(), "Vorlix version " + version);
  EXPECT_EQ(seen->Label2->text(), "see remarks at:");
  EXPECT_EQ(seenAt, form_->frameGeometry().topLeft() + QPoint(200, 200));
  ASSERT_EQ(recorder.Opened.size(), 1);
  EXPECT_EQ(recorder.Opened[0].toString(), "https://maker.test/net/vorlix.html");
}

TEST_F(HintsTest, TheActiveTabIsDrawnBlackWithNearWhiteText) {
  TTabBar *bar = form_->PageControl1->Bar();
  EXPECT_EQ(bar->tabRect(0).size(), QSize(243, 20));
  const auto look = [&](int tab) {
    const QImage image = bar->grab().toImage();
    const QRect r = bar->tabRect(tab);
    bool nearWhite = false;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        nearWhite = nearWhite || image.pixel(x, y) == qRgb(254, 254, 254);
    return std::make_pair(image.pixel(r.left() + 3, r.top() + 3), nearWhite);
  };
  EXPECT_EQ(look(0), std::make_pair(qRgb(0, 0, 0), true));
  EXPECT_NE(look(1).first, qRgb(0, 0, 0));
  EXPECT_FALSE(look(1).second);
  form_->PageControl1->setCurrentIndex(1);
  EXPECT_EQ(look(1), std::make_pair(qRgb(0, 0, 0), true));
  EXPECT_NE(look(0).first, qRgb(0, 0, 0));
}

#include "MainHints_test.moc"
