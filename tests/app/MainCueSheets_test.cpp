// Cue sheets in the window: a sheet (or a FLAC file that carries one) queued as its tracks,
// one cue-list entry each, and converted with the real tools of the build.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTest>

#include "AppTesting.h"
#include "RunProgram.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "app/CueListBox.h"
#include "app/Main.h"
#include "app/WrapButton.h"
#include "engine/Mp4.h"

namespace {

// 3 seconds, the tracks at 00:00:00, 00:01:20 (its pregap from 00:01:00) and 00:02:05.
constexpr qint64 ImageSamples = 3 * 44100;
constexpr qint64 Second = 44100 + 20 * 588, Third = 2 * 44100 + 5 * 588;

const char *const Sheet =
    "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"Album.flac\" WAVE\n"
    "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 00 00:01:00\n"
    "    INDEX 01 00:01:20\n"
    "  TRACK 03 AUDIO\n    INDEX 01 00:02:05\n";

QJsonObject Probe(const QString &path) {
  const ProgramResult r = RunProgram({"ffprobe", "-v", "error", "-show_streams", "-show_chapters",
                                      "-show_format", "-of", "json", path.toStdString()});
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object();
}

qint64 Samples(const QJsonObject &probe) {
  return probe["streams"].toArray()[0].toObject()["duration_ts"].toInteger();
}

QString Tag(const QJsonObject &probe, const char *name) {
  return probe["format"].toObject()["tags"].toObject()[name].toString();
}

class CueSheetWindowTest : public TAppTest {
protected:
  void SetUp() override {
    env_.ToolFolder = QStringLiteral(VORLIX_BIN_DIR "/");
    QDir().mkpath(dir_.qfile("tmp"));
    QDir().mkpath(dir_.qfile("out"));
    QDir().mkpath(dir_.qfile("album"));
    MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", dir_.file("album/Album.flac"),
             "synth", std::to_string(ImageSamples) + "s", "sine", "440"});
    WriteTextFile(dir_.file("album/Album.cue"), Sheet);
    env_.SaveDialog = [this](QWidget *, const TSaveDialogRequest &request) {
      requests_ << request;
      return TSaveDialogAnswer{true, dir_.qfile("out/Chosen.m4a"), 2};
    };
  }
  void Open() {
    form_ = MakeForm();
    form_->move(80, 40);
    ShowForm(*form_);
    if (!boxes_.Seen.isEmpty())
      GTEST_SKIP() << "tools are missing from " VORLIX_BIN_DIR ": "
                   << boxes_.Seen[0].Text.toStdString();
  }
  void Run(int mode) {
    form_->cmbxConvert->setCurrentIndex(mode);
    form_->cmbxConvertChange(mode);
    QTest::mouseClick(form_->btnConvert, Qt::LeftButton);
  }
  QStringList Outputs() const { return QDir(dir_.qfile("out")).entryList(QDir::Files); }
  QStringList TempFiles() const {
    return QDir(dir_.qfile("tmp")).entryList(QDir::Files | QDir::Hidden);
  }

  std::unique_ptr<TMainForm> form_;
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
  QList<TSaveDialogRequest> requests_;
};

const QStringList Tracks = {"Album.flac - 01 First", "Album.flac - 02 Second", "Album.flac - 03"};

} // namespace

// A folder's sheet brings its tracks in place of its image; the sheet dropped alone as well.
TEST_F(CueSheetWindowTest, ASheetIsQueuedAsItsTracksAndItsImageNotOnceMore) {
  Open();
  const QString bonus = MakeAudio("album/Bonus.wav");
  Drop(*form_, {dir_.qfile("album")});
  EXPECT_EQ(Entries(*form_), Tracks + QStringList{bonus});
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  form_->btnClearCueClick();
  Drop(*form_, {dir_.qfile("album/Album.cue")});
  EXPECT_EQ(Entries(*form_), Tracks);
  EXPECT_TRUE(form_->btnConvert->isEnabled());
}

// Remove takes one track out, a move keeps a track a track; the others convert to their exact
// lengths, named by their titles, the image decoded once and nothing left in the temporary folder.
TEST_F(CueSheetWindowTest, SeparateConvertsTheTracksLeftAfterARemove) {
  Open();
  Drop(*form_, {dir_.qfile("album/Album.cue")});
  // Moved to the top with the left button, the track's entry stays a track.
  QWidget *view = form_->lbxCueList->viewport();
  const auto at = [this](int row) {
    return form_->lbxCueList->visualItemRect(form_->lbxCueList->item(row)).center();
  };
  QTest::mousePress(view, Qt::LeftButton, {}, at(2));
  QTest::mouseRelease(view, Qt::LeftButton, {}, at(0));
  boxes_.Answers = {QMessageBox::Yes};
  form_->lbxCueList->setCurrentRow(2);
  QTest::keyClick(form_->lbxCueList, Qt::Key_Delete);
  ASSERT_EQ(Entries(*form_), QStringList({Tracks[2], Tracks[0]}));
  Run(1);
  ASSERT_EQ(requests_.size(), 1);
  EXPECT_EQ(requests_[0].InitialDir, dir_.qfile("album") + "/");
  EXPECT_EQ(Outputs(), QStringList({"01 First.m4a", "Album 03.m4a"}));
  const QJsonObject first = Probe(dir_.qfile("out/01 First.m4a"));
  EXPECT_EQ(Samples(first), Second);
  EXPECT_EQ(Tag(first, "title"), "First");
  EXPECT_EQ(Tag(first, "artist"), "Band");
  EXPECT_EQ(Tag(first, "track"), "1/3");
  EXPECT_EQ(Samples(Probe(dir_.qfile("out/Album 03.m4a"))), ImageSamples - Third);
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  EXPECT_TRUE(form_->memError->toPlainText().isEmpty())
      << form_->memError->toPlainText().toStdString();
}

// Combined: the save dialog proposes the sheet's name; one file, a chapter per track.
TEST_F(CueSheetWindowTest, CombinedMakesOneFileWithAChapterPerTrack) {
  Open();
  Drop(*form_, {dir_.qfile("album/Album.cue")});
  Run(0);
  ASSERT_EQ(requests_.size(), 1);
  EXPECT_EQ(requests_[0].FileName, "Album");
  ASSERT_EQ(Outputs(), QStringList({"Chosen.m4a"}));
  const QJsonObject probe = Probe(dir_.qfile("out/Chosen.m4a"));
  EXPECT_EQ(Samples(probe), ImageSamples);
  QList<std::pair<qint64, QString>> chapters;
  for (const auto &chapter : probe["chapters"].toArray())
    chapters.append({chapter.toObject()["start"].toInteger(),
                     chapter.toObject()["tags"].toObject()["title"].toString()});
  EXPECT_EQ(chapters, (QList<std::pair<qint64, QString>>{
                          {0, "First"}, {Second, "Second"}, {Third, "Album 03"}}));
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

// A bad sheet is left out of the list, named with its line in the drop's box.
TEST_F(CueSheetWindowTest, ABadSheetIsRefusedWithItsLine) {
  Open();
  WriteTextFile(dir_.file("album/Album.cue"), std::string(Sheet) +
                                                  "  TRACK 04 AUDIO\n"
                                                  "    INDEX 01 00:09:00\n");
  Drop(*form_, {dir_.qfile("album/Album.cue")});
  EXPECT_EQ(Entries(*form_), QStringList{});
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_TRUE(boxes_.Seen[0].Text.contains(
      dir_.qfile("album/Album.cue") + ":14: INDEX 01 of TRACK 04 (00:09:00) lies past the end"))
      << boxes_.Seen[0].Text.toStdString();
}

// A FLAC file's own sheet makes its tracks, unless the setting "cue" is 0.
TEST_F(CueSheetWindowTest, AnEmbeddedSheetFollowsTheSetting) {
  QFile::remove(dir_.qfile("album/Album.cue"));
  MustRun({"metaflac", std::string("--set-tag=CUESHEET=") + Sheet, dir_.file("album/Album.flac")});
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "cue=0" : "no setting");
    if (whole)
      WriteTextFile(SettingsFile().toStdString(),
                    "Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n\"cue\"=dword:00000000\n");
    Open();
    Drop(*form_, {dir_.qfile("album/Album.flac")});
    EXPECT_EQ(Entries(*form_), whole ? QStringList{dir_.qfile("album/Album.flac")} : Tracks);
    form_.reset();
  }
}
