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

// Each test gets its own form. Mouse helpers turn a row number into a point on the list and send
// the event there, and Fill puts names in directly where a test needs no real files. Message boxes
// are observed through boxes_: a test queues replies in Answers before the action and reads what
// was shown from Seen afterwards.
class CueListTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    form_ = MakeForm();
    // Away from the screen origin, a box placed at a fixed screen point cannot pass for one placed
    // relative to the form.
    form_->move(100, 60);
  }
  // Presses and releases the left or right button over entries (-1: below the last one).
  void Press(Qt::MouseButton button, int row) { QTest::mousePress(View(), button, {}, At(row)); }
  void Release(Qt::MouseButton button, int row) {
    QTest::mouseRelease(View(), button, {}, At(row));
  }
  // An item view receives its mouse events on the viewport, and visualItemRect also answers in
  // viewport coordinates, so events and points share one system.
  QWidget *View() const { return form_->lbxCueList->viewport(); }
  QPoint At(int row) const {
    // Five pixels above the lower edge is below the last entry only while the entries do not fill
    // the view, so tests using -1 keep their lists short.
    if (row < 0)
      return QPoint(20, View()->height() - 5);
    // The row must exist, because item() returns null for one out of range.
    return form_->lbxCueList->visualItemRect(form_->lbxCueList->item(row)).center();
  }
  // Appends without going through a drop, so the names need not be files and Start has to be
  // enabled by hand. Existing entries stay, so a loop must clear the list before each call.
  void Fill(const QStringList &names) {
    form_->lbxCueList->addItems(names);
    form_->btnConvert->setEnabled(true);
  }
  std::unique_ptr<TMainForm> form_;
};

TEST_F(CueListTest, AcceptedFilesEnterInDropOrderWhateverTheCaseOfTheirExtension) {
  const QString upper = MakeAudio("a.WAV");
  const QString flac = MakeAudio("b.flac");
  // Old values are planted first, so that the checks below can tell what a drop resets (tags and
  // gauge) from what it keeps (the error text).
  form_->memTagList->setPlainText("old tags");
  form_->memError->setPlainText("old errors");
  form_->prGauge->SetProgress(300);
  Drop(*form_, {upper, flac, upper});
  EXPECT_EQ(Entries(*form_), QStringList({upper, flac, upper}))
      << "the same file twice stands twice";
  EXPECT_TRUE(boxes_.Seen.isEmpty());
  EXPECT_TRUE(form_->btnConvert->isEnabled());
  EXPECT_EQ(form_->memTagList->toPlainText(), "");
  EXPECT_EQ(form_->memError->toPlainText(), "old errors");
  EXPECT_EQ(form_->prGauge->Progress(), 0);
  EXPECT_EQ(form_->stbarProcessing->PanelText(0), "decoding");
  EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "encoding");
}

TEST_F(CueListTest, AnInvalidExtensionIsCountedAndReportedAtItsOffset) {
  const QString a = MakeAudio("a.wav");
  const QString b = MakeAudio("b.mp3");
  const QString notes = dir_.qfile("notes.txt");
  WriteTextFile(notes.toStdString(), "not audio");
  ShowForm(*form_);
  // The bad file stands between two good ones, which shows that the files after it are still
  // taken.
  Drop(*form_, {a, notes, b});
  EXPECT_EQ(Entries(*form_), QStringList({a, b}));
  // An ASSERT, not an EXPECT: reading Seen[0] from an empty list would be out of range.
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "1 invalid extension(s) found.\n" + notes);
  EXPECT_EQ(boxes_.Seen[0].Buttons, QMessageBox::Ok);
  // The offset counts from the outer corner of the window frame, so the corner is read from the
  // live form instead of being assumed to be 100, 60.
  EXPECT_EQ(boxes_.Seen[0].Pos, form_->frameGeometry().topLeft() + QPoint(200, 300));
}

TEST_F(CueListTest, RefusedSourcesAreLeftOutAndNamedInOneBox) {
  ShowForm(*form_);
  // Shorter than a WAV header; a WAV name on a file without a RIFF header; no file at all.
  const QString tiny = dir_.qfile("tiny.flac");
  WriteTextFile(tiny.toStdString(), std::string(20, 'x'));
  const QString fake = dir_.qfile("fake.wav");
  // At 5000 bytes the length cannot be the reason for refusal, which leaves the content.
  WriteTextFile(fake.toStdString(), std::string(5000, 'x'));
  const QString missing = dir_.qfile("missing.wav");
  Drop(*form_, {tiny, fake, missing});
  EXPECT_TRUE(Entries(*form_).isEmpty());
  EXPECT_FALSE(form_->btnConvert->isEnabled());
  ASSERT_EQ(boxes_.Seen.size(), 1);
  // One heading line, then the refused paths in drop order.
  EXPECT_EQ(boxes_.Seen[0].Text.split('\n'),
            QStringList({"3 file(s) left out: missing, too short or not valid audio.", tiny, fake,
                         missing}));
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(boxes_.Seen[0].Pos, form_->frameGeometry().topLeft() + QPoint(200, 300));

  // A long list names the first ten and counts the rest.
  boxes_.Seen.clear();
  QStringList many;
  for (int i = 0; i < 12; ++i)
    many << dir_.qfile(QStringLiteral("gone%1.mp3").arg(i));
  Drop(*form_, many);
  ASSERT_EQ(boxes_.Seen.size(), 1);
  const QStringList lines = boxes_.Seen[0].Text.split('\n');
  // Twelve missing files give one heading, ten names and one closing line, also twelve lines.
  // many[0] is therefore at lines[1], many[9] at lines[10], and the last line counts 12 - 10 = 2.
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[1], many[0]);
  EXPECT_EQ(lines[10], many[9]);
  EXPECT_EQ(lines[11], "... and 2 more");
}

TEST_F(CueListTest, AFolderIsListedByNameWithNumbersByValue) {
  const QString folder = dir_.qfile("album");
  QDir().mkpath(folder);
  // Made out of order, so that neither creation order nor its reverse is the answer.
  for (const char *name : {"track10.wav", "Track1.wav", "track9.wav", "track2.wav"})
    MakeAudio(QStringLiteral("album/") + name, 0.2);
  Drop(*form_, {folder});
  // Plain text order would give 1, 10, 2, 9; comparing the digits as numbers gives 1, 2, 9, 10.
  // The capital T must not matter.
  EXPECT_EQ(Entries(*form_), QStringList({folder + "/Track1.wav", folder + "/track2.wav",
                                          folder + "/track9.wav", folder + "/track10.wav"}));
}

// In Qt the source of a drag may remove its originals once a drop reports MoveAction, so the list
// must answer CopyAction or refuse.
TEST_F(CueListTest, DropsAreTakenAsACopyAndNeverAsAMove) {
  const QString a = MakeAudio("a.wav", 0.2);
  {
    // Shift makes a file manager propose a move.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a)});
    const QDropEvent probe(QPointF(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::ShiftModifier);
    // Checks the premise of the first case below: if Shift did not propose a move, that case would
    // prove nothing.
    ASSERT_EQ(probe.proposedAction(), Qt::MoveAction);
  }
  const struct {
    Qt::DropActions Offered;
    Qt::KeyboardModifiers Keys;
    // The action that the drop reports back to its source.
    Qt::DropAction Taken;
    int Entries;
  } cases[] = {
      {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::CopyAction, 1},
      {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::AltModifier, Qt::CopyAction, 1},
      {Qt::MoveAction, Qt::NoModifier, Qt::IgnoreAction, 0}, // refused: it could only be a move
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.Offered));
    // Without this the entry of an earlier case would be counted again.
    form_->lbxCueList->clear();
    EXPECT_EQ(Drop(*form_, {a}, c.Offered, c.Keys), c.Taken);
    EXPECT_EQ(Entries(*form_).size(), c.Entries);
  }
}

TEST_F(CueListTest, AFolderAddsItsOwnAudioFilesOneLevelDeep) {
  const QString folder = dir_.qfile("album");
  QDir().mkpath(folder + "/sub");
  MakeAudio("album/x.mp3");
  MakeAudio("album/sub/y.mp3");
  WriteTextFile((folder + "/cover.jpg").toStdString(), "jpeg");
  Drop(*form_, {folder});
  // y.mp3 is skipped silently: neither it nor the folder sub appears in the report below, which
  // counts cover.jpg alone.
  EXPECT_EQ(Entries(*form_), QStringList({folder + "/x.mp3"}));
  ASSERT_EQ(boxes_.Seen.size(), 1) << "one report for the folder's invalid file";
  EXPECT_EQ(boxes_.Seen[0].Text, "1 invalid extension(s) found.\n" + folder + "/cover.jpg");
}

TEST_F(CueListTest, ADropDuringARunChangesNothing) {
  const QString a = MakeAudio("a.wav");
  Fill({"/x/first.wav"});
  form_->Running = true;
  // A drop outside a run clears this flag, so finding it still set afterwards shows that the reset
  // was not reached.
  form_->AbortFlag = true;
  form_->stbarProcessing->SetPanelText(1, "/x/first.wav");
  // Holds a valid file and an invalid extension, so a drop that was processed would show up both
  // as an entry and as a box.
  Drop(*form_, {a, dir_.qfile("notes.txt")});
  EXPECT_EQ(Entries(*form_), QStringList({"/x/first.wav"}));
  EXPECT_TRUE(boxes_.Seen.isEmpty());
  EXPECT_TRUE(form_->AbortFlag);
  EXPECT_EQ(form_->stbarProcessing->PanelText(1), "/x/first.wav");
  form_->Running = false;
}

TEST_F(CueListTest, ADropClearsTheAbortStateOfTheLastRun) {
  form_->AbortFlag = true;
  form_->AbortRequested = true;
  Drop(*form_, {MakeAudio("a.wav")});
  EXPECT_FALSE(form_->AbortFlag);
  EXPECT_FALSE(form_->AbortRequested);
}

TEST_F(CueListTest, DraggingMovesAnEntryOntoTheOneReleasedOn) {
  ShowForm(*form_);
  struct Case {
    int From, To;
    QStringList Result;
  };
  // The moved entry ends at the index of the one it is released on. For 0 to 2, taking A out
  // leaves B, C, and putting it in at index 2 gives B, C, A; inserting before the target would
  // give B, A, C.
  const Case cases[] = {
      {0, 2, {"B", "C", "A"}},  {2, 0, {"C", "A", "B"}},
      {1, 1, {"A", "B", "C"}},  {-1, 1, {"A", "B", "C"}}, // pressed below the last entry
      {0, -1, {"A", "B", "C"}},                           // released below the last entry
  };
  for (const Case &c : cases) {
    form_->lbxCueList->clear();
    Fill({"A", "B", "C"});
    Press(Qt::LeftButton, c.From);
    Release(Qt::LeftButton, c.To);
    EXPECT_EQ(Entries(*form_), c.Result) << "from " << c.From << " to " << c.To;
  }
  form_->lbxCueList->clear();
  Fill({"A", "B", "C"});
  // Repeats the first case of the table, which does move A when no run is on.
  form_->Running = true;
  Press(Qt::LeftButton, 0);
  Release(Qt::LeftButton, 2);
  EXPECT_EQ(Entries(*form_), QStringList({"A", "B", "C"})) << "no moves during a run";
  form_->Running = false;
}

TEST_F(CueListTest, RightClickDeletesAfterConfirmation) {
  ShowForm(*form_);
  Fill({"/music/A.flac"});
  // Queued before the click, because the box is raised and answered while the mouse events are
  // being handled.
  boxes_.Answers = {QMessageBox::No};
  Press(Qt::RightButton, 0);
  Release(Qt::RightButton, 0);
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "Delete:  \"/music/A.flac\"  ?");
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Question);
  EXPECT_EQ(boxes_.Seen[0].Buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(boxes_.Seen[0].Pos, form_->frameGeometry().topLeft() + QPoint(76, 148));
  EXPECT_EQ(Entries(*form_), QStringList({"/music/A.flac"}));
  EXPECT_TRUE(form_->btnConvert->isEnabled());

  // Disabled by hand so that the deletion can be seen to enable it again.
  form_->btnClearCue->setEnabled(false);
  boxes_.Answers = {QMessageBox::Yes};
  Press(Qt::RightButton, 0);
  Release(Qt::RightButton, 0);
  // Seen is not emptied between the steps, so the count is cumulative: one box for No, one for
  // Yes.
  EXPECT_EQ(boxes_.Seen.size(), 2);
  EXPECT_TRUE(Entries(*form_).isEmpty());
  EXPECT_FALSE(form_->btnConvert->isEnabled());
  EXPECT_TRUE(form_->btnClearCue->isEnabled());

  Press(Qt::RightButton, -1);
  Release(Qt::RightButton, -1);
  EXPECT_EQ(boxes_.Seen.size(), 2) << "no box where there is no entry";
}

TEST_F(CueListTest, ClearCueListLeavesStartAsItWas) {
  Fill({"A", "B"});
  QTest::mouseClick(form_->btnClearCue, Qt::LeftButton);
  EXPECT_TRUE(Entries(*form_).isEmpty());
  // Unlike deleting the last entry, which disables Start, clearing with this button leaves it
  // enabled over an empty list.
  EXPECT_TRUE(form_->btnConvert->isEnabled());
}

TEST_F(CueListTest, DeleteAsksAndCtrlArrowsMoveTheSelectedEntry) {
  ShowForm(*form_);
  Fill({"A", "B", "C"});
  form_->lbxCueList->setFocus();
  form_->lbxCueList->setCurrentRow(0);
  // The steps build on each other: each key press starts from the order and selection left by the
  // one before. The selection follows the moved entry, and at either end the key does nothing
  // instead of wrapping round.
  const struct {
    Qt::Key Key;
    QStringList Result;
    int Selected;
  } moves[] = {
      {Qt::Key_Down, {"B", "A", "C"}, 1}, {Qt::Key_Down, {"B", "C", "A"}, 2},
      {Qt::Key_Down, {"B", "C", "A"}, 2}, // already last
      {Qt::Key_Up, {"B", "A", "C"}, 1},   {Qt::Key_Up, {"A", "B", "C"}, 0},
      {Qt::Key_Up, {"A", "B", "C"}, 0}, // already first
  };
  for (const auto &m : moves) {
    QTest::keyClick(form_->lbxCueList, m.Key, Qt::ControlModifier);
    EXPECT_EQ(Entries(*form_), m.Result);
    EXPECT_EQ(form_->lbxCueList->currentRow(), m.Selected);
  }
  EXPECT_TRUE(boxes_.Seen.isEmpty());

  form_->lbxCueList->setCurrentRow(1);
  // Used in order: the first Delete is declined and keeps all three entries, the second removes B.
  boxes_.Answers = {QMessageBox::No, QMessageBox::Yes};
  QTest::keyClick(form_->lbxCueList, Qt::Key_Delete);
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "Delete:  \"B\"  ?");
  EXPECT_EQ(boxes_.Seen[0].Pos, form_->frameGeometry().topLeft() + QPoint(76, 148));
  EXPECT_EQ(Entries(*form_).size(), 3);
  QTest::keyClick(form_->lbxCueList, Qt::Key_Delete);
  EXPECT_EQ(Entries(*form_), QStringList({"A", "C"}));

  form_->Running = true;
  // With A selected and C below it, both keys would have an effect if no run were on.
  form_->lbxCueList->setCurrentRow(0);
  QTest::keyClick(form_->lbxCueList, Qt::Key_Delete);
  QTest::keyClick(form_->lbxCueList, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Entries(*form_), QStringList({"A", "C"})) << "no edits during a run";
  // Still the two boxes from before: during a run the question is not even asked.
  EXPECT_EQ(boxes_.Seen.size(), 2);
  form_->Running = false;

  // Deleting the last entries leaves Start disabled, as the right button does.
  boxes_.Answers = {QMessageBox::Yes, QMessageBox::Yes};
  form_->lbxCueList->setCurrentRow(0);
  QTest::keyClick(form_->lbxCueList, Qt::Key_Delete);
  // Selected again explicitly, so the test does not depend on which row is current after a
  // removal.
  form_->lbxCueList->setCurrentRow(0);
  QTest::keyClick(form_->lbxCueList, Qt::Key_Delete);
  EXPECT_TRUE(Entries(*form_).isEmpty());
  EXPECT_FALSE(form_->btnConvert->isEnabled());
}

TEST_F(CueListTest, TheEmptyListShowsAGreyHint) {
  ShowForm(*form_);
  EXPECT_EQ(form_->lbxCueList->EmptyHint,
            "Drop audio files or folders here, or use File > Add Files");
  const QColor base = form_->lbxCueList->palette().color(QPalette::Base);
  // The colours drawn across the middle of the list, other than its background.
  const auto inked = [&] {
    const QImage image = form_->lbxCueList->viewport()->grab().toImage();
    QList<QColor> colours;
    for (int y = image.height() / 2 - 10; y < image.height() / 2 + 10; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) != base)
          colours << image.pixelColor(x, y);
    return colours;
  };
  const QList<QColor> hint = inked();
  // Also keeps the loop below from passing on an empty list.
  ASSERT_GT(hint.size(), 50) << "the hint is drawn";
  // Lightness runs from 0 for black to 255 for white, and even the darkest pixel of the hint must
  // exceed 60.
  for (const QColor &c : hint)
    ASSERT_GT(c.lightness(), 60) << "grey, not the black of the entries";
  Fill({"A"});
  EXPECT_TRUE(inked().isEmpty()) << "gone once an entry is in";
}
