// The window by keyboard alone: a mnemonic on every menu and control, F1 for help, Alt and F10
// to the menu bar, a visible focus on every control, and Tab in the order of the layout.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include "AppTesting.h"
#include "app/CueListBox.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/WrapButton.h"
#include "app/WrapCheckBox.h"

namespace {

// Collects the addresses the program asks the desktop to open.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void Open(const QUrl &url) { Opened << url; }
};

QString Describe(QWidget *w) {
  QString text;
  if (auto *button = qobject_cast<QAbstractButton *>(w))
    text = button->text();
  return QString::fromLatin1(w->metaObject()->className()) + u' ' + text;
}

} // namespace

class KeyboardTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    form_ = MakeForm();
    form_->move(60, 40);
    ShowForm(*form_);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  void TearDown() override {
    while (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
  }
  std::unique_ptr<TMainForm> form_;
};

TEST_F(KeyboardTest, EveryMenuAndControlHasAMnemonicOfItsOwn) {
  TMainForm &f = *form_;
  // One scope: the menu bar's titles and the window's controls all answer Alt+letter.
  QStringList window;
  for (QAction *title : f.mnuMain->actions())
    window << title->text();
  for (QAbstractButton *button :
       {static_cast<QAbstractButton *>(f.btnConvert), static_cast<QAbstractButton *>(f.btnAbort),
        static_cast<QAbstractButton *>(f.btnClearCue), static_cast<QAbstractButton *>(f.chbxOnTop),
        static_cast<QAbstractButton *>(f.chbxVerify),
        static_cast<QAbstractButton *>(f.chbxExitDone),
        static_cast<QAbstractButton *>(f.chbxUpdates), static_cast<QAbstractButton *>(f.chbxHint),
        static_cast<QAbstractButton *>(f.chbxNameIsTag), static_cast<QAbstractButton *>(f.rdbtnCBR),
        static_cast<QAbstractButton *>(f.rdbtnFreeBitrate),
        static_cast<QAbstractButton *>(f.rdbtnQuality)})
    window << button->text();
  window << f.Label1->text();
  EXPECT_EQ(f.Label1->buddy(), f.cmbxConvert);
  QList<QList<QString>> scopes = {window};
  for (QMenu *menu : {f.mnuFile, f.mnuCodecs}) {
    QStringList items;
    for (QAction *item : menu->actions())
      if (!item->isSeparator())
        items << item->text();
    scopes << items;
  }
  for (const QStringList &scope : scopes) {
    QList<QKeySequence> keys;
    for (const QString &text : scope) {
      const QKeySequence key = QKeySequence::mnemonic(text);
      EXPECT_FALSE(key.isEmpty()) << text.toStdString();
      EXPECT_FALSE(!key.isEmpty() && keys.contains(key)) << "shared: " << text.toStdString();
      keys << key;
    }
  }
  // What the letters do: a check box toggles, a radio button is chosen, a menu opens.
  // A mnemonic clicks as the mouse would, after the button has shown itself pressed.
  QTest::keyClick(form_.get(), Qt::Key_V, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return f.chbxVerify->isChecked(); }));
  QTest::keyClick(form_.get(), Qt::Key_Q, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return f.rdbtnQuality->isChecked(); }));
  EXPECT_TRUE(f.grpbxQuality->isVisible());
  QTest::keyClick(form_.get(), Qt::Key_Y, Qt::AltModifier);
  EXPECT_TRUE(f.cmbxConvert->hasFocus()) << "the label's letter reaches its combo box";
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() == f.mnuFile; }));
}

TEST_F(KeyboardTest, F1OpensTheHelp) {
  env_.MakerHost = "maker.test";
  TUrlRecorder recorder;
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  QTest::keyClick(form_.get(), Qt::Key_F1);
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(recorder.Opened.size(), 1);
  EXPECT_EQ(recorder.Opened[0].toString(), "https://maker.test/net/Vorlix-Help.pdf");
}

TEST_F(KeyboardTest, F10AndAltAloneReachTheMenuBar) {
  const struct {
    const char *Name;
    std::function<void()> Press;
  } cases[] = {
      {"F10", [&] { QTest::keyClick(form_.get(), Qt::Key_F10); }},
      {"Alt",
       [&] {
         QTest::keyPress(form_.get(), Qt::Key_Alt, Qt::AltModifier);
         QTest::keyRelease(form_.get(), Qt::Key_Alt, Qt::NoModifier);
       }},
  };
  // The first menu opens, or its title is picked out for the arrow keys (as some styles do
  // for Alt themselves).
  const auto reached = [&] {
    return QApplication::activePopupWidget() == form_->mnuFile ||
           form_->mnuMain->activeAction() == form_->mnuFile->menuAction();
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    form_->lbxCueList->setFocus();
    ASSERT_FALSE(reached());
    c.Press();
    ASSERT_TRUE(WaitFor(reached));
    if (QApplication::activePopupWidget())
      QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTest::keyClick(form_->mnuMain, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !reached() && !QApplication::activePopupWidget(); }));
  }
  // Alt as part of a chord is no menu key.
  QTest::keyPress(form_.get(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyClick(form_.get(), Qt::Key_V, Qt::AltModifier);
  QTest::keyRelease(form_.get(), Qt::Key_Alt, Qt::NoModifier);
  QCoreApplication::processEvents();
  EXPECT_FALSE(reached());
}

// Tab walks the controls row by row, column by column as the window shows them, and each
// shows that it has the focus.
TEST_F(KeyboardTest, TabFollowsTheLayoutAndTheFocusIsVisible) {
  TMainForm &f = *form_;
  const QString song = MakeAudio("a.wav", 0.2);
  Drop(f, {song});
  ASSERT_TRUE(f.btnConvert->isEnabled());
  const QList<QWidget *> expected = {
      f.cmbxConvert, f.chbxOnTop,           f.chbxVerify, f.chbxExitDone, f.chbxUpdates,
      f.chbxHint,    f.chbxNameIsTag,       f.rdbtnCBR,   f.lbxRate,      f.btnConvert,
      f.btnClearCue, f.PageControl1->Bar(), f.lbxCueList};
  f.cmbxConvert->setFocus();
  ASSERT_TRUE(WaitFor([&] { return f.cmbxConvert->hasFocus(); }));
  QList<QWidget *> seen = {QApplication::focusWidget()};
  for (int i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << QApplication::focusWidget();
  }
  QStringList names, wanted;
  for (QWidget *w : seen)
    names << Describe(w);
  for (QWidget *w : expected)
    wanted << Describe(w);
  EXPECT_EQ(names, wanted);

  for (QWidget *w : expected) {
    SCOPED_TRACE(Describe(w).toStdString());
    // Another control holds the focus, then this one: its picture must change.
    (w == f.btnConvert ? static_cast<QWidget *>(f.btnClearCue) : f.btnConvert)->setFocus();
    ASSERT_TRUE(WaitFor([&] { return !w->hasFocus(); }));
    const QImage without = w->grab().toImage();
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitFor([&] { return w->hasFocus(); }));
    EXPECT_NE(w->grab().toImage(), without) << "no sign of the focus";
  }
}

#include "MainKeyboard_test.moc"
