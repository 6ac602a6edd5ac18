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
    form_ = MakeForm();
    form_->move(100, 60);
  }
  // The dialogs' answers, one a showing; the requests are kept.
  void Answer(const QList<QStringList> &answers) {
    env_.OpenDialog = [this, answers](QWidget *, const TOpenDialogRequest &request) {
      requests_ << request;
      return answers.value(requests_.size() - 1);
    };
  }
  std::unique_ptr<TMainForm> form_;
  QList<TOpenDialogRequest> requests_;
};

TEST_F(FileMenuTest, TheFileMenuComesFirstWithItsItemsAndKeys) {
  const QList<QAction *> bar = form_->mnuMain->actions();
  ASSERT_GE(bar.size(), 2);
  EXPECT_EQ(bar[0], form_->mnuFile->menuAction());
  EXPECT_EQ(bar[0]->text(), "&File");
  EXPECT_EQ(bar[1], form_->mnuCodecs->menuAction());
  const QList<QAction *> items = form_->mnuFile->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0]->text(), "&Add Files...");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(items[1]->text(), "Add F&older...");
  EXPECT_EQ(items[1]->shortcut(), QKeySequence("Ctrl+Shift+O"));
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(items[3]->text(), "&Quit");
  EXPECT_EQ(items[3]->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST_F(FileMenuTest, AddedFilesMeetTheChecksOfADrop) {
  ShowForm(*form_);
  const QString a = MakeAudio("a.wav", 0.2);
  const QString notes = dir_.qfile("notes.txt");
  WriteTextFile(notes.toStdString(), "not audio");
  const QString folder = dir_.qfile("album");
  QDir().mkpath(folder);
  MakeAudio("album/track2.mp3", 0.2);
  MakeAudio("album/track10.mp3", 0.2);
  Answer({{a, notes}, {folder}});
  form_->AbortRequested = true;
  QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Entries(*form_), QStringList({a}));
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "1 invalid extension(s) found.\n" + notes);
  EXPECT_FALSE(form_->AbortRequested) << "a drop's clearing of the last run";
  EXPECT_TRUE(form_->btnConvert->isEnabled());
  ASSERT_EQ(requests_.size(), 1);
  EXPECT_FALSE(requests_[0].Folder);
  ASSERT_FALSE(requests_[0].Filters.isEmpty());
  for (const char *pattern : {"*.wav", "*.w64", "*.flac", "*.ape", "*.mp3", "*.W64", "*.MP3"})
    EXPECT_TRUE(requests_[0].Filters[0].contains(QLatin1String(pattern))) << pattern;

  // The box took the focus; keys reach the window's shortcuts once it is active again.
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(requests_.size(), 2);
  EXPECT_TRUE(requests_[1].Folder);
  EXPECT_EQ(requests_[1].InitialDir, dir_.qpath()) << "opens where the last files came from";
  EXPECT_EQ(Entries(*form_), QStringList({a, folder + "/track2.mp3", folder + "/track10.mp3"}));

  // A cancelled dialog adds nothing; during a run nothing is added either.
  Answer({{}});
  form_->mnuAddFiles->trigger();
  EXPECT_EQ(Entries(*form_).size(), 3);
  form_->EnableSettings(false);
  EXPECT_FALSE(form_->mnuAddFiles->isEnabled());
  EXPECT_FALSE(form_->mnuAddFolder->isEnabled());
  EXPECT_TRUE(form_->mnuQuit->isEnabled());
}

TEST_F(FileMenuTest, AddedFilesAreQueuedInNaturalOrderWhateverTheSelectionOrder) {
  ShowForm(*form_);
  QStringList album;
  for (const char *name :
       {"1 Intro.wav", "2 Song.wav", "10 Song.wav", "11 Song.wav", "12 Outro.wav"})
    album << MakeAudio(QString::fromLatin1(name), 0.2);
  // A dialog hands over its selection by name, as text sorts it.
  Answer({{album[2], album[3], album[4], album[0], album[1]}});
  form_->mnuAddFiles->trigger();
  EXPECT_EQ(Entries(*form_), album);
}

TEST_F(FileMenuTest, QuitClosesTheWindowAndSavesTheSettings) {
  ShowForm(*form_);
  QTest::keyClick(form_.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(QFile::exists(SettingsFile()));
}

TEST_F(FileMenuTest, NamesOnTheCommandLineAreQueuedOnceTheWindowIsUp) {
  const QString a = MakeAudio("a.flac", 0.2);
  const QString folder = dir_.qfile("album");
  QDir().mkpath(folder);
  MakeAudio("album/x.wav", 0.2);
  const QString gone = dir_.qfile("gone.mp3");
  form_->OpenOnStart({a, folder, gone});
  EXPECT_TRUE(Entries(*form_).isEmpty()) << "not before the window is shown";
  ShowForm(*form_);
  ASSERT_TRUE(WaitFor([&] { return Entries(*form_).size() == 2; }));
  EXPECT_EQ(Entries(*form_), QStringList({a, folder + "/x.wav"}));
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_TRUE(boxes_.Seen[0].Text.endsWith("\n" + gone)) << boxes_.Seen[0].Text.toStdString();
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
