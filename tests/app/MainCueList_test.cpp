// The cue list driven as a user would: drops of files and folders on the window, moving
// entries with the left button, deleting them with the right one.
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "AppTesting.h"
#include "app/CueListBox.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"

class CueListTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    Form = MakeForm();
    Form->move(100, 60);
  }
  // Presses and releases the left or right button over entries (-1: below the last one).
  void Press(Qt::MouseButton button, int row) { QTest::mousePress(View(), button, {}, At(row)); }
  void Release(Qt::MouseButton button, int row) {
    QTest::mouseRelease(View(), button, {}, At(row));
  }
  QWidget *View() const { return Form->lbxCueList->viewport(); }
  QPoint At(int row) const {
    if (row < 0)
      return QPoint(20, View()->height() - 5);
    return Form->lbxCueList->visualItemRect(Form->lbxCueList->item(row)).center();
  }
  void Fill(const QStringList &names) {
    Form->lbxCueList->addItems(names);
    Form->btnConvert->setEnabled(true);
  }
  std::unique_ptr<TMainForm> Form;
};

TEST_F(CueListTest, AcceptedFilesEnterInDropOrderWhateverTheCaseOfTheirExtension) {
  const QString upper = MakeAudio("a.WAV");
  const QString flac = MakeAudio("b.flac");
  Form->memTagList->setPlainText("old tags");
  Form->memError->setPlainText("old errors");
  Form->prGauge->SetProgress(300);
  Drop(*Form, {upper, flac, upper});
  EXPECT_EQ(Entries(*Form), QStringList({upper, flac, upper}))
      << "the same file twice stands twice";
  EXPECT_TRUE(Boxes.Seen.isEmpty());
  EXPECT_TRUE(Form->btnConvert->isEnabled());
  EXPECT_EQ(Form->memTagList->toPlainText(), "");
  EXPECT_EQ(Form->memError->toPlainText(), "old errors");
  EXPECT_EQ(Form->prGauge->Progress(), 0);
  EXPECT_EQ(Form->stbarProcessing->PanelText(0), "decoding");
  EXPECT_EQ(Form->stbarSavedTo->PanelText(0), "encoding");
}

TEST_F(CueListTest, AnInvalidExtensionIsCountedAndReportedAtItsOffset) {
  const QString a = MakeAudio("a.wav");
  const QString b = MakeAudio("b.mp3");
  const QString notes = Dir.qfile("notes.txt");
  WriteTextFile(notes.toStdString(), "not audio");
  ShowForm(*Form);
  Drop(*Form, {a, notes, b});
  EXPECT_EQ(Entries(*Form), QStringList({a, b}));
  ASSERT_EQ(Boxes.Seen.size(), 1);
  EXPECT_EQ(Boxes.Seen[0].Text, "1 invalid extension(s) found.\n" + notes);
  EXPECT_EQ(Boxes.Seen[0].Buttons, QMessageBox::Ok);
  EXPECT_EQ(Boxes.Seen[0].Pos, Form->frameGeometry().topLeft() + QPoint(200, 300));
}

TEST_F(CueListTest, RefusedSourcesAreLeftOutAndNamedInOneBox) {
  ShowForm(*Form);
  // Shorter than a WAV header; a WAV name on a file without a RIFF header; no file at all.
  const QString tiny = Dir.qfile("tiny.flac");
  WriteTextFile(tiny.toStdString(), std::string(20, 'x'));
  const QString fake = Dir.qfile("fake.wav");
  WriteTextFile(fake.toStdString(), std::string(5000, 'x'));
  const QString missing = Dir.qfile("missing.wav");
  Drop(*Form, {tiny, fake, missing});
  EXPECT_TRUE(Entries(*Form).isEmpty());
  EXPECT_FALSE(Form->btnConvert->isEnabled());
  ASSERT_EQ(Boxes.Seen.size(), 1);
  EXPECT_EQ(Boxes.Seen[0].Text.split('\n'),
            QStringList({"3 file(s) left out: missing, too short or not valid audio.", tiny, fake,
                         missing}));
  EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(Boxes.Seen[0].Pos, Form->frameGeometry().topLeft() + QPoint(200, 300));

  // A long list names the first ten and counts the rest.
  Boxes.Seen.clear();
  QStringList many;
  for (int i = 0; i < 12; ++i)
    many << Dir.qfile(QStringLiteral("gone%1.mp3").arg(i));
  Drop(*Form, many);
  ASSERT_EQ(Boxes.Seen.size(), 1);
  const QStringList lines = Boxes.Seen[0].Text.split('\n');
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[1], many[0]);
  EXPECT_EQ(lines[10], many[9]);
  EXPECT_EQ(lines[11], "... and 2 more");
}

TEST_F(CueListTest, AFolderIsListedByNameWithNumbersByValue) {
  const QString folder = Dir.qfile("album");
  QDir().mkpath(folder);
  // Made out of order, so that neither creation order nor its reverse is the answer.
  for (const char *name : {"track10.wav", "Track1.wav", "track9.wav", "track2.wav"})
    MakeAudio(QStringLiteral("album/") + name, 0.2);
  Drop(*Form, {folder});
  EXPECT_EQ(Entries(*Form), QStringList({folder + "/Track1.wav", folder + "/track2.wav",
                                         folder + "/track9.wav", folder + "/track10.wav"}));
}

TEST_F(CueListTest, DropsAreTakenAsACopyAndNeverAsAMove) {
  const QString a = MakeAudio("a.wav", 0.2);
  {
    // Shift makes a file manager propose a move.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a)});
    const QDropEvent probe(QPointF(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::ShiftModifier);
    ASSERT_EQ(probe.proposedAction(), Qt::MoveAction);
  }
  const struct {
    Qt::DropActions offered;
    Qt::KeyboardModifiers keys;
    Qt::DropAction taken;
    int entries;
  } cases[] = {
      {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::CopyAction, 1},
      {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::AltModifier, Qt::CopyAction, 1},
      {Qt::MoveAction, Qt::NoModifier, Qt::IgnoreAction, 0}, // refused: it could only be a move
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.offered));
    Form->lbxCueList->clear();
    EXPECT_EQ(Drop(*Form, {a}, c.offered, c.keys), c.taken);
    EXPECT_EQ(Entries(*Form).size(), c.entries);
  }
}

TEST_F(CueListTest, AFolderAddsItsOwnAudioFilesOneLevelDeep) {
  const QString folder = Dir.qfile("album");
  QDir().mkpath(folder + "/sub");
  MakeAudio("album/x.mp3");
  MakeAudio("album/sub/y.mp3");
  WriteTextFile((folder + "/cover.jpg").toStdString(), "jpeg");
  Drop(*Form, {folder});
  EXPECT_EQ(Entries(*Form), QStringList({folder + "/x.mp3"}));
  ASSERT_EQ(Boxes.Seen.size(), 1) << "one report for the folder's invalid file";
  EXPECT_EQ(Boxes.Seen[0].Text, "1 invalid extension(s) found.\n" + folder + "/cover.jpg");
}

TEST_F(CueListTest, ADropDuringARunChangesNothing) {
  const QString a = MakeAudio("a.wav");
  Fill({"/x/first.wav"});
  Form->Running = true;
  Form->AbortFlag = true;
  Form->stbarProcessing->SetPanelText(1, "/x/first.wav");
  Drop(*Form, {a, Dir.qfile("notes.txt")});
  EXPECT_EQ(Entries(*Form), QStringList({"/x/first.wav"}));
  EXPECT_TRUE(Boxes.Seen.isEmpty());
  EXPECT_TRUE(Form->AbortFlag);
  EXPECT_EQ(Form->stbarProcessing->PanelText(1), "/x/first.wav");
  Form->Running = false;
}

TEST_F(CueListTest, ADropClearsTheAbortStateOfTheLastRun) {
  Form->AbortFlag = true;
  Form->AbortRequested = true;
  Drop(*Form, {MakeAudio("a.wav")});
  EXPECT_FALSE(Form->AbortFlag);
  EXPECT_FALSE(Form->AbortRequested);
}

TEST_F(CueListTest, DraggingMovesAnEntryOntoTheOneReleasedOn) {
  ShowForm(*Form);
  struct Case {
    int from, to;
    QStringList result;
  };
  const Case cases[] = {
      {0, 2, {"B", "C", "A"}},  {2, 0, {"C", "A", "B"}},
      {1, 1, {"A", "B", "C"}},  {-1, 1, {"A", "B", "C"}}, // pressed below the last entry
      {0, -1, {"A", "B", "C"}},                           // released below the last entry
  };
  for (const Case &c : cases) {
    Form->lbxCueList->clear();
    Fill({"A", "B", "C"});
    Press(Qt::LeftButton, c.from);
    Release(Qt::LeftButton, c.to);
    EXPECT_EQ(Entries(*Form), c.result) << "from " << c.from << " to " << c.to;
  }
  Form->lbxCueList->clear();
  Fill({"A", "B", "C"});
  Form->Running = true;
  Press(Qt::LeftButton, 0);
  Release(Qt::LeftButton, 2);
  EXPECT_EQ(Entries(*Form), QStringList({"A", "B", "C"})) << "no moves during a run";
  Form->Running = false;
}

TEST_F(CueListTest, RightClickDeletesAfterConfirmation) {
  ShowForm(*Form);
  Fill({"/music/A.flac"});
  Boxes.Answers = {QMessageBox::No};
  Press(Qt::RightButton, 0);
  Release(Qt::RightButton, 0);
  ASSERT_EQ(Boxes.Seen.size(), 1);
  EXPECT_EQ(Boxes.Seen[0].Text, "Delete:  \"/music/A.flac\"  ?");
  EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Question);
  EXPECT_EQ(Boxes.Seen[0].Buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(Boxes.Seen[0].Pos, Form->frameGeometry().topLeft() + QPoint(76, 148));
  EXPECT_EQ(Entries(*Form), QStringList({"/music/A.flac"}));
  EXPECT_TRUE(Form->btnConvert->isEnabled());

  Form->btnClearCue->setEnabled(false);
  Boxes.Answers = {QMessageBox::Yes};
  Press(Qt::RightButton, 0);
  Release(Qt::RightButton, 0);
  EXPECT_EQ(Boxes.Seen.size(), 2);
  EXPECT_TRUE(Entries(*Form).isEmpty());
  EXPECT_FALSE(Form->btnConvert->isEnabled());
  EXPECT_TRUE(Form->btnClearCue->isEnabled());

  Press(Qt::RightButton, -1);
  Release(Qt::RightButton, -1);
  EXPECT_EQ(Boxes.Seen.size(), 2) << "no box where there is no entry";
}

TEST_F(CueListTest, ClearCueListLeavesStartAsItWas) {
  Fill({"A", "B"});
  QTest::mouseClick(Form->btnClearCue, Qt::LeftButton);
  EXPECT_TRUE(Entries(*Form).isEmpty());
  EXPECT_TRUE(Form->btnConvert->isEnabled());
}

TEST_F(CueListTest, DeleteAsksAndCtrlArrowsMoveTheSelectedEntry) {
  ShowForm(*Form);
  Fill({"A", "B", "C"});
  Form->lbxCueList->setFocus();
  Form->lbxCueList->setCurrentRow(0);
  const struct {
    Qt::Key key;
    QStringList result;
    int selected;
  } moves[] = {
      {Qt::Key_Down, {"B", "A", "C"}, 1}, {Qt::Key_Down, {"B", "C", "A"}, 2},
      {Qt::Key_Down, {"B", "C", "A"}, 2}, // already last
      {Qt::Key_Up, {"B", "A", "C"}, 1},   {Qt::Key_Up, {"A", "B", "C"}, 0},
      {Qt::Key_Up, {"A", "B", "C"}, 0}, // already first
  };
  for (const auto &m : moves) {
    QTest::keyClick(Form->lbxCueList, m.key, Qt::ControlModifier);
    EXPECT_EQ(Entries(*Form), m.result);
    EXPECT_EQ(Form->lbxCueList->currentRow(), m.selected);
  }
  EXPECT_TRUE(Boxes.Seen.isEmpty());

  Form->lbxCueList->setCurrentRow(1);
  Boxes.Answers = {QMessageBox::No, QMessageBox::Yes};
  QTest::keyClick(Form->lbxCueList, Qt::Key_Delete);
  ASSERT_EQ(Boxes.Seen.size(), 1);
  EXPECT_EQ(Boxes.Seen[0].Text, "Delete:  \"B\"  ?");
  EXPECT_EQ(Boxes.Seen[0].Pos, Form->frameGeometry().topLeft() + QPoint(76, 148));
  EXPECT_EQ(Entries(*Form).size(), 3);
  QTest::keyClick(Form->lbxCueList, Qt::Key_Delete);
  EXPECT_EQ(Entries(*Form), QStringList({"A", "C"}));

  Form->Running = true;
  Form->lbxCueList->setCurrentRow(0);
  QTest::keyClick(Form->lbxCueList, Qt::Key_Delete);
  QTest::keyClick(Form->lbxCueList, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Entries(*Form), QStringList({"A", "C"})) << "no edits during a run";
  EXPECT_EQ(Boxes.Seen.size(), 2);
  Form->Running = false;

  // Deleting the last entries leaves Start disabled, as the right button does.
  Boxes.Answers = {QMessageBox::Yes, QMessageBox::Yes};
  Form->lbxCueList->setCurrentRow(0);
  QTest::keyClick(Form->lbxCueList, Qt::Key_Delete);
  Form->lbxCueList->setCurrentRow(0);
  QTest::keyClick(Form->lbxCueList, Qt::Key_Delete);
  EXPECT_TRUE(Entries(*Form).isEmpty());
  EXPECT_FALSE(Form->btnConvert->isEnabled());
}

TEST_F(CueListTest, TheEmptyListShowsAGreyHint) {
  ShowForm(*Form);
  EXPECT_EQ(Form->lbxCueList->EmptyHint,
            "Drop audio files or folders here, or use File > Add Files");
  const QColor base = Form->lbxCueList->palette().color(QPalette::Base);
  // The colours drawn across the middle of the list, other than its background.
  const auto inked = [&] {
    const QImage image = Form->lbxCueList->viewport()->grab().toImage();
    QList<QColor> colours;
    for (int y = image.height() / 2 - 10; y < image.height() / 2 + 10; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) != base)
          colours << image.pixelColor(x, y);
    return colours;
  };
  const QList<QColor> hint = inked();
  ASSERT_GT(hint.size(), 50) << "the hint is drawn";
  for (const QColor &c : hint)
    ASSERT_GT(c.lightness(), 60) << "grey, not the black of the entries";
  Fill({"A"});
  EXPECT_TRUE(inked().isEmpty()) << "gone once an entry is in";
}
