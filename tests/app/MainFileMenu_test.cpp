// Adding files without a drag: the File menu and the names given on the command line.
#include <QAction>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "AppTesting.h"
#include "app/CueListBox.h"
#include "app/Main.h"
#include "app/WrapButton.h"

class FileMenuTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    Form = MakeForm();
    Form->move(100, 60);
  }
  // The dialogs' answers, one a showing; the requests are kept.
  void Answer(const QList<QStringList> &answers) {
    Env.OpenDialog = [this, answers](QWidget *, const TOpenDialogRequest &request) {
      Requests << request;
      return answers.value(Requests.size() - 1);
    };
  }
  std::unique_ptr<TMainForm> Form;
  QList<TOpenDialogRequest> Requests;
};

TEST_F(FileMenuTest, TheFileMenuComesFirstWithItsItemsAndKeys) {
  const QList<QAction *> bar = Form->mnuMain->actions();
  ASSERT_GE(bar.size(), 2);
  EXPECT_EQ(bar[0], Form->mnuFile->menuAction());
  EXPECT_EQ(bar[0]->text(), "File");
  EXPECT_EQ(bar[1], Form->mnuCodecs->menuAction());
  const QList<QAction *> items = Form->mnuFile->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), "Add Files...");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(items[1]->text(), "Add Folder...");
  EXPECT_EQ(items[1]->shortcut(), QKeySequence("Ctrl+Shift+O"));
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(items[3]->text(), "Quit");
  EXPECT_EQ(items[3]->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST_F(FileMenuTest, AddedFilesMeetTheChecksOfADrop) {
  ShowForm(*Form);
  const QString a = MakeAudio("a.wav", 0.2);
  const QString notes = Dir.qfile("notes.txt");
  WriteTextFile(notes.toStdString(), "not audio");
  const QString folder = Dir.qfile("album");
  QDir().mkpath(folder);
  MakeAudio("album/track2.mp3", 0.2);
  MakeAudio("album/track10.mp3", 0.2);
  Answer({{a, notes}, {folder}});
  Form->AbortRequested = true;
  QTest::keyClick(Form.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Entries(*Form), QStringList({a}));
  ASSERT_EQ(Boxes.Seen.size(), 1);
  EXPECT_EQ(Boxes.Seen[0].Text, "1 invalid extension(s) found.\n" + notes);
  EXPECT_FALSE(Form->AbortRequested) << "a drop's clearing of the last run";
  EXPECT_TRUE(Form->btnConvert->isEnabled());
  ASSERT_EQ(Requests.size(), 1);
  EXPECT_FALSE(Requests[0].Folder);

  // The box took the focus; keys reach the window's shortcuts once it is active again.
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  QTest::keyClick(Form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(Requests.size(), 2);
  EXPECT_TRUE(Requests[1].Folder);
  EXPECT_EQ(Requests[1].InitialDir, Dir.qpath()) << "opens where the last files came from";
  EXPECT_EQ(Entries(*Form), QStringList({a, folder + "/track2.mp3", folder + "/track10.mp3"}));

  // A cancelled dialog adds nothing; during a run nothing is added either.
  Answer({{}});
  Form->mnuAddFiles->trigger();
  EXPECT_EQ(Entries(*Form).size(), 3);
  Form->EnableSettings(false);
  EXPECT_FALSE(Form->mnuAddFiles->isEnabled());
  EXPECT_FALSE(Form->mnuAddFolder->isEnabled());
  EXPECT_TRUE(Form->mnuQuit->isEnabled());
}

TEST_F(FileMenuTest, QuitClosesTheWindowAndSavesTheSettings) {
  ShowForm(*Form);
  QTest::keyClick(Form.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(QFile::exists(SettingsFile()));
}

TEST_F(FileMenuTest, NamesOnTheCommandLineAreQueuedOnceTheWindowIsUp) {
  const QString a = MakeAudio("a.flac", 0.2);
  const QString folder = Dir.qfile("album");
  QDir().mkpath(folder);
  MakeAudio("album/x.wav", 0.2);
  const QString gone = Dir.qfile("gone.mp3");
  Form->OpenOnStart({a, folder, gone});
  EXPECT_TRUE(Entries(*Form).isEmpty()) << "not before the window is shown";
  ShowForm(*Form);
  ASSERT_TRUE(WaitFor([&] { return Entries(*Form).size() == 2; }));
  EXPECT_EQ(Entries(*Form), QStringList({a, folder + "/x.wav"}));
  ASSERT_EQ(Boxes.Seen.size(), 1);
  EXPECT_TRUE(Boxes.Seen[0].Text.endsWith("\n" + gone)) << Boxes.Seen[0].Text.toStdString();
}

TEST_F(FileMenuTest, ArgumentsBecomeAbsoluteLocalNames) {
  const QString here = QDir::currentPath();
  const std::pair<const char *, QString> cases[] = {
      {"a.flac", here + "/a.flac"},
      {"Album/", here + "/Album"},
      {"/music/b c.mp3", "/music/b c.mp3"},
      {"file:///music/b%20c.mp3", "/music/b c.mp3"},
  };
  for (const auto &[argument, name] : cases)
    EXPECT_EQ(TMainForm::NamesFromArguments({QString::fromUtf8(argument)}), QStringList({name}))
        << argument;
}
