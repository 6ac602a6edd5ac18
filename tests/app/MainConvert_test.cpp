// Whole runs started from the window with the real tools of the build: Debian's flac and
// lame behind their tool names, our encoder and tagger.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "AppTesting.h"
#include "FakeTool.h"
#include "FfmpegLoudness.h"
#include "RunProgram.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "WavFile.h"
#include "app/CueListBox.h"
#include "app/Dialogs.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "engine/Mp4.h"
#include "platform/Registry.h"
#include "sources/Base.h"

// Runs conversions by clicking the buttons of a real window. SetUp makes and shows form_; a test
// then prepares the dialog's answer, drops its sources and calls Start. The tests read the results
// straight after Start, so the whole run has to take place inside that click. To act in the middle
// of a run, a test wraps one of the handlers of form_->Job.
class RunTest : public TAppTest {
protected:
  void SetUp() override {
    // Set before MakeForm, because the window reports missing tools when it is first shown. The
    // tmp folder must exist before a run, as TMPDIR points to it.
    env_.ToolFolder = QStringLiteral(VORLIX_BIN_DIR "/");
    QDir().mkpath(dir_.qfile("tmp"));
    QDir().mkpath(dir_.qfile("out"));
    form_ = MakeForm();
    form_->move(80, 40);
    ShowForm(*form_);
    // A box at this stage is taken as the report of missing tools. The skip also leaves SetUp, so
    // the handler below is not installed and the test body does not run.
    if (!boxes_.Seen.isEmpty())
      GTEST_SKIP() << "tools are missing from " VORLIX_BIN_DIR ": "
                   << boxes_.Seen[0].Text.toStdString();
    // Assigning a new handler replaces the window's own, so a copy is kept and called first. The
    // count is then the one after the decoded file has left the list: 2, 1, 0 for three files.
    const auto decoded = form_->Job->OnDecoded;
    form_->Job->OnDecoded = [this, decoded](TObject *sender) {
      decoded(sender);
      cueCounts_ << form_->lbxCueList->count();
    };
  }
  // Answers the save dialog with a name in the out folder and a file type.
  void AnswerDialog(const QString &name, int filterIndex) {
    // The window exists by now, so it has to look at env_ when it wants the dialog. The answer
    // holds for every later run of the test. The file type decides the extension: type 1 gives
    // .mp4 and type 2 gives .m4a, so "Album.mp4" with type 2 is saved as Album.m4a.
    env_.SaveDialog = [this, name, filterIndex](QWidget *, const TSaveDialogRequest &request) {
      requests_ << request;
      return TSaveDialogAnswer{true, dir_.qfile("out/" + name), filterIndex};
    };
  }
  // Numbers from 1 on each call, so a second call in the same test makes track1.flac again. The
  // check after the drop compares the whole list, which means the list must be empty before the
  // call.
  QStringList Flacs(int count, double seconds = 2.0) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
      names << MakeAudio(QStringLiteral("track%1.flac").arg(i), seconds);
    Drop(*form_, names);
    EXPECT_EQ(Entries(*form_), names);
    return names;
  }
  void Start() { QTest::mouseClick(form_->btnConvert, Qt::LeftButton); }
  QStringList Outputs() const { return QDir(dir_.qfile("out")).entryList(QDir::Files); }
  // Hidden files are counted too, so that a leftover whose name starts with a dot is found.
  QStringList TempFiles() const {
    return QDir(dir_.qfile("tmp")).entryList(QDir::Files | QDir::Hidden);
  }
  // Sorted by name, where "-" comes before ".": VorlixLog-1.txt stands ahead of VorlixLog.txt.
  QStringList Logs() const {
    return QDir(LogFolder()).entryList({"VorlixLog*"}, QDir::Files, QDir::Name);
  }

  // Made in SetUp, when tmpdir_ below has already set TMPDIR. Members are destroyed in reverse
  // order, so the window goes after tmpdir_.
  std::unique_ptr<TMainForm> form_;
  // Temporary WAV files land in a folder of this test, where a leak shows.
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
  // How many entries the cue list held after each decoded file. Only the window made in SetUp
  // fills it; a test that makes another window gets no counts.
  QList<int> cueCounts_;
  // What the window asked of the save dialog, one entry for each time it was opened.
  QList<TSaveDialogRequest> requests_;
};

// AnswerDialog is not called, so the fixture's own handler is still in place and fails the test if
// a save dialog opens.
TEST_F(RunTest, VerifyOnlyDecodesEveryFileWithoutADialog) {
  form_->chbxVerify->setChecked(true);
  Flacs(3);
  Start();
  EXPECT_EQ(cueCounts_, QList<int>({2, 1, 0})) << "one entry leaves per decoded file";
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  EXPECT_EQ(form_->memError->toPlainText(), "");
  EXPECT_EQ(form_->stbarProcessing->PanelText(0), "Ready");
  EXPECT_TRUE(Outputs().isEmpty());
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  // The controls must be back in their resting state, or the window could not start another run.
  EXPECT_FALSE(form_->Running);
  EXPECT_TRUE(form_->chbxVerify->isEnabled());
  EXPECT_FALSE(form_->btnAbort->isEnabled());
  EXPECT_EQ(form_->stbarProcessing->PanelText(1), "3 file(s) verified, 0 failed");
  EXPECT_EQ(form_->PageControl1->currentWidget(), form_->TabSheet1);
}

TEST_F(RunTest, VerifyOnlyCountsTheFailuresAndBringsTheErrorListForward) {
  form_->chbxVerify->setChecked(true);
  // Long enough to be queued, no FLAC inside; and one that is gone by the time of the run.
  const QString junk = dir_.qfile("junk.flac");
  WriteTextFile(junk.toStdString(), std::string(100, 'f'));
  const QString gone = MakeAudio("gone.wav", 0.5);
  QStringList names = {MakeAudio("a.flac", 0.5), junk, MakeAudio("b.flac", 0.5), gone};
  Drop(*form_, names);
  ASSERT_EQ(Entries(*form_), names);
  // Removed only after the list was checked: the file is queued like the others and fails when its
  // turn comes.
  QFile::remove(gone);
  Start();
  // Two good files and two bad ones mixed: a failure must not stop the files after it.
  EXPECT_EQ(form_->stbarProcessing->PanelText(1), "2 file(s) verified, 2 failed");
  // A verify run without failures leaves TabSheet1 in front, as the test above checks; failures
  // bring up TabSheet2.
  EXPECT_EQ(form_->PageControl1->currentWidget(), form_->TabSheet2);
  EXPECT_TRUE(form_->memError->toPlainText().contains(gone));
  EXPECT_FALSE(form_->stbarSavedTo->PanelText(1).contains("saved"));
}

TEST_F(RunTest, DropsAndListEditsDuringARunChangeNothing) {
  form_->chbxVerify->setChecked(true);
  const QStringList names = Flacs(2, 1.0);
  const QString late = MakeAudio("late.wav");
  QStringList duringRun;
  bool tried = false;
  const auto started = form_->Job->OnStart;
  // The edits are made from inside the start handler, which is the one place where the test gets
  // control while the run is going on.
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    // The handler is called again for later files and phases; one attempt is enough.
    if (tried)
      return;
    tried = true;
    const QStringList before = Entries(*form_);
    // Drop still expects the drag to be accepted, so during a run the window takes the drop and
    // ignores its files. The second name is of a file that was not made.
    Drop(*form_, {late, dir_.qfile("notes.txt")});
    QTest::mouseClick(form_->btnClearCue, Qt::LeftButton);
    // The list's mouse handlers are called directly, a left press and a right release at the same
    // point, to go through the window's own guards.
    form_->lbxCueListMouseDown(Qt::LeftButton, 5, 5);
    form_->lbxCueListMouseUp(Qt::RightButton, 5, 5);
    duringRun = Entries(*form_);
    EXPECT_EQ(duringRun, before);
  };
  Start();
  EXPECT_TRUE(tried);
  EXPECT_EQ(duringRun, names);
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  // Two decoded files and no third: late.wav did not get into the run by another way either.
  EXPECT_EQ(cueCounts_, QList<int>({1, 0}));
}

TEST_F(RunTest, CombinedRunWithTheSecondFileTypeMakesOneTaggedM4a) {
  // The name ends in .mp4 but the file type is the second, and the type must win.
  AnswerDialog("Album.mp4", 2);
  const QStringList names = Flacs(2);
  // Every progress event's caption with the phase it came in. A tool may end between two
  // polls and raise none of its own, so no one caption is sure to come; each that does must
  // name its phase.
  QList<std::pair<int, QString>> captions;
  const auto progress = form_->Job->OnProgress;
  // The window's own handler goes first, so the title read here is already the one for this event.
  form_->Job->OnProgress = [&, progress](TObject *sender) {
    progress(sender);
    captions.append({form_->Job->Phase, form_->windowTitle()});
  };
  Start();
  ASSERT_EQ(requests_.size(), 1);
  EXPECT_EQ(requests_[0].Title, "1. COMBINE-SELECT : Select a new Directory and a new Filename");
  EXPECT_EQ(requests_[0].FileName, "track1");
  EXPECT_EQ(requests_[0].InitialDir, dir_.qpath());
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  EXPECT_EQ(Outputs(), QStringList({"Album.m4a"}));
  ASSERT_FALSE(captions.isEmpty()) << "each decoding reports its start and its end";
  // Phases from 10 up belong to encoding and must show the encode caption; lower ones must show
  // the decode caption.
  for (const auto &[phase, caption] : captions)
    EXPECT_TRUE(caption.startsWith(phase >= 10 ? "Vorlix -  encode " : "Vorlix -  decode "))
        << "phase " << phase << ": " << caption.toStdString();
  EXPECT_TRUE(form_->windowTitle().startsWith("Vorlix - APE/FLAC/MP3/WAV to MP4 transcoder "));
  EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "MP4 file(s)");
  EXPECT_EQ(form_->stbarSavedTo->PanelText(1),
            "Album.m4a saved to directory:\n" + dir_.qfile("out/"));
  // The window must remember the file type chosen in the dialog.
  EXPECT_EQ(form_->dlgSave.FilterIndex, 2);
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("\n#####\""));

  // The output is a real MP4 with one chapter per source.
  const ProgramResult probe = RunProgram(
      {"ffprobe", "-v", "error", "-show_chapters", "-show_streams", dir_.file("out/Album.m4a")});
  EXPECT_EQ(probe.ExitCode, 0) << probe.Output;
  EXPECT_NE(probe.Output.find("codec_name=aac"), std::string::npos);
  // The first and the last "[CHAPTER]" lie at different places only when there are at least two.
  // With none both searches give npos, which are equal, so that fails too.
  EXPECT_NE(probe.Output.find("[CHAPTER]"), probe.Output.rfind("[CHAPTER]")) << probe.Output;

  // The log tells what happened: sources, command lines, the output.
  ASSERT_EQ(Logs(), QStringList({"VorlixLog.txt"}));
  const QString log =
      QString::fromStdString(ReadTextFile(LogFolder().toStdString() + "/VorlixLog.txt"));
  EXPECT_TRUE(log.contains("Decoding: " + names[0])) << log.toStdString();
  EXPECT_TRUE(log.contains("Decoding: " + names[1]));
  EXPECT_TRUE(log.contains("result: decoded"));
  EXPECT_TRUE(log.contains("Encoder: \"")) << log.toStdString();
  EXPECT_TRUE(log.contains(" -if "));
  EXPECT_TRUE(log.contains("Output file: " + dir_.qfile("out/Album.m4a")));
  EXPECT_TRUE(log.contains("Tagger: \""));

  // A second run never overwrites: the output and the log get free names.
  Flacs(1);
  // The dialog gives the same answer as before, so Album.m4a is taken and the new output becomes
  // Album-1.m4a. The same numbering applies to the log.
  Start();
  EXPECT_EQ(Outputs(), QStringList({"Album-1.m4a", "Album.m4a"}));
  EXPECT_EQ(Logs(), QStringList({"VorlixLog-1.txt", "VorlixLog.txt"}));
}

// The settings the window has no control for reach the file: a 96 kHz source encoded at
// 48 kHz, the cover beside it scaled down, its loudness measured.
TEST_F(RunTest, TheSampleRateCoverAndLoudnessSettingsReachTheFile) {
  {
    TRegistry reg(SettingsFile());
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\software\\Quendal\\VorlixC"), true));
    reg.WriteInteger(QStringLiteral("covermax"), 100);
    reg.WriteInteger(QStringLiteral("replaygain"), 1);
    reg.CloseKey();
  }
  // The window from SetUp was made before these settings were written, so a new one is needed to
  // pick them up. It does not carry the handler that fills cueCounts_.
  form_ = MakeForm();
  ShowForm(*form_);
  const QString flac = MakeAudio(QStringLiteral("high.flac"), 1.0, 96000);
  // Put in the folder of high.flac, which has no picture inside; that makes the window fall back
  // to this file, as the note in the log must say.
  const std::string cover = dir_.file("folder.jpg");
  MustRun(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=400x300", "-frames:v", "1", cover});
  AnswerDialog("High.mp4", 2);
  Drop(*form_, {flac});
  Start();
  ASSERT_EQ(Outputs(), QStringList({"High.m4a"}));
  const std::string out = dir_.file("out/High.m4a");
  const ProgramResult probe =
      RunProgram({"ffprobe", "-v", "error", "-show_streams", "-show_format", out});
  EXPECT_NE(probe.Output.find("sample_rate=48000"), std::string::npos) << probe.Output;
  EXPECT_NE(probe.Output.find("TAG:replaygain_track_gain="), std::string::npos) << probe.Output;
  // The picture stream is copied, not encoded again, so identify sees the bytes the output really
  // carries.
  const ProgramResult picture = RunProgram(
      {"ffmpeg", "-v", "error", "-i", out, "-map", "0:v", "-c", "copy", "-f", "image2", "-"});
  WriteTextFile(dir_.file("carried.jpg"), picture.Output);
  // The 400x300 picture is held to 100 on its longer side and keeps its shape: 300 * 100 / 400 =
  // 75.
  EXPECT_EQ(RunProgram({"identify", "-format", "%m %w %h", dir_.file("carried.jpg")}).Output,
            "JPEG 100 75");
  ASSERT_EQ(Logs(), QStringList({"VorlixLog.txt"}));
  const QString log =
      QString::fromStdString(ReadTextFile(LogFolder().toStdString() + "/VorlixLog.txt"));
  EXPECT_TRUE(log.contains("note: high.flac holds no cover art; folder.jpg beside it was taken."))
      << log.toStdString();
  EXPECT_TRUE(log.contains(" -loudness ")) << log.toStdString();
}

// With the replaygain setting a separate run from the window gives its files their album's
// measured values: one album gain in every file, FFmpeg's over the sources one after the
// other, and nothing of the run left in the temporary folder.
TEST_F(RunTest, TheLoudnessSettingGivesASeparateRunItsAlbumValues) {
  {
    TRegistry reg(SettingsFile());
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\software\\Quendal\\VorlixC"), true));
    reg.WriteInteger(QStringLiteral("replaygain"), 1);
    reg.CloseKey();
  }
  // Made anew so that it reads the setting just written.
  form_ = MakeForm();
  ShowForm(*form_);
  AnswerDialog("ignored.mp4", 1);
  // Index 1 is the separate mode, 0 the combined one. The change handler is called by hand, so the
  // mode is in force whichever signal of the box the window listens to.
  form_->cmbxConvert->setCurrentIndex(1);
  form_->cmbxConvertChange(1);
  QStringList names;
  std::vector<std::string> sources;
  // Three clearly different levels: values measured file by file would differ, so one common gain
  // can only come from the album as a whole.
  for (const char *level : {"-6", "-11", "-15"}) {
    sources.push_back(dir_.file(std::string("level") + level + ".flac"));
    MustRun({"sox", "-r", "48000", "-c", "2", "-b", "16", "-n", sources.back(), "synth", "2",
             "pinknoise", "gain", level});
    names << QString::fromStdString(sources.back());
  }
  Drop(*form_, names);
  Start();
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  // In the sorted list "level-11" and "level-15" come before "level-6", since names are compared
  // character by character.
  ASSERT_EQ(Outputs(), QStringList({"level-11.mp4", "level-15.mp4", "level-6.mp4"}));
  const double expected = FfmpegReplayGain(sources, dir_.file("r128.txt"));
  QSet<QString> gains;
  for (const QString &name : Outputs()) {
    const ProgramResult probe =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=replaygain_album_gain",
                    "-of", "csv=p=0", dir_.file("out/" + name.toStdString())});
    gains.insert(QString::fromStdString(probe.Output).trimmed());
    // The 0 in front lets stod return 0 for an empty output, where it would otherwise throw and
    // end the test without a useful message.
    EXPECT_NEAR(std::stod("0" + probe.Output), expected, 0.1) << name.toStdString();
  }
  // The texts are compared exactly here, while the check above allows 0.1 of difference to
  // FFmpeg's figure.
  EXPECT_EQ(gains.size(), 1) << "one album gain in every file";
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

TEST_F(RunTest, ATonesBitRateBelowTheAskedOneIsShownAndLogged) {
  AnswerDialog("Tone.m4a", 2);
  form_->lbxRate->setCurrentRow(9); // 381 kbit/s, more than a pure tone takes
  Flacs(1);
  Start();
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  ASSERT_EQ(Outputs(), QStringList({"Tone.m4a"}));
  const QString note = form_->stbarProcessing->PanelText(1);
  EXPECT_TRUE(note.startsWith("Average bit rate reached: ")) << note.toStdString();
  EXPECT_TRUE(note.endsWith(" kbit/s (asked 381)")) << note.toStdString();
  ASSERT_EQ(Logs(), QStringList({"VorlixLog.txt"}));
  const QString log =
      QString::fromStdString(ReadTextFile(LogFolder().toStdString() + "/VorlixLog.txt"));
  // "Average bit rate reached: " is 26 characters long, so mid(26) leaves the figure with its unit
  // and "(asked 381)". The log must repeat exactly what the window shows.
  EXPECT_TRUE(log.contains(QStringLiteral("Average bit rate: ") + note.mid(26) +
                           QStringLiteral(", below the rate asked")))
      << log.toStdString();
}

// A cover too large to carry: the file converts with its tags, and the window says why the
// cover is missing in its status and its log.
TEST_F(RunTest, ACoverLeftOutIsShownAndLogged) {
  if (RunProgram({"/usr/bin/python3", "-c", "import mutagen.id3"}).ExitCode != 0)
    GTEST_SKIP() << "python3-mutagen is not installed";
  AnswerDialog("Huge.m4a", 2);
  const QString mp3 = MakeAudio(QStringLiteral("huge.mp3"), 1.0);
  // Writes an ID3 tag with a title and a front cover of 17 MB: the three bytes a JPEG starts with,
  // followed by zeros. That is just above the 16 MB the note speaks of. The doubled backslashes
  // leave the escapes for Python to read.
  MustRun({"/usr/bin/python3", "-c",
           "import sys\n"
           "from mutagen.id3 import ID3, TIT2, APIC\n"
           "tags = ID3()\n"
           "tags.add(TIT2(encoding=3, text=['Kept']))\n"
           "tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='',"
           " data=b'\\xff\\xd8\\xff' + bytes(17 * 1024 * 1024)))\n"
           "tags.save(sys.argv[1], v2_version=4)\n",
           mp3.toStdString()});
  Drop(*form_, {mp3});
  Start();
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  ASSERT_EQ(Outputs(), QStringList({"Huge.m4a"}));
  const QString note = form_->stbarProcessing->PanelText(1);
  // The size in the brackets is not compared, only the text before and after it.
  EXPECT_TRUE(note.contains("The cover art of huge.mp3 (")) << note.toStdString();
  EXPECT_TRUE(note.contains("is larger than 16 MB and was not carried.")) << note.toStdString();
  const QString log =
      QString::fromStdString(ReadTextFile(LogFolder().toStdString() + "/VorlixLog.txt"));
  // The whole panel text is looked up as one note, so this run must show no other note beside it.
  EXPECT_TRUE(log.contains("  note: " + note)) << log.toStdString();
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

// A picture that looks like a JPEG but is none: the tagger leaves it out with a warning, and
// the window shows that warning in its status and its log like the other notes of a run.
TEST_F(RunTest, ATaggerWarningIsShownAndLogged) {
  AnswerDialog("Damaged.m4a", 2);
  const QString flac = MakeAudio(QStringLiteral("damaged.flac"), 1.0);
  // Begins like a JPEG, so it passes a check of the first bytes. The rest is a pattern in steps of
  // 7 that wraps at 256: 37 * 7 = 259 is stored as 3.
  std::string damaged = "\xFF\xD8\xFF";
  for (int i = 0; i < 1024; ++i)
    damaged += char(i * 7);
  WriteTextFile(dir_.file("damaged.jpg"), damaged);
  // The size is spelled out as 16x16x24 because metaflac would otherwise try to read it from the
  // picture, which cannot be done with this one.
  MustRun({"metaflac", "--set-tag=TITLE=Kept",
           "--import-picture-from=3|image/jpeg||16x16x24|" + dir_.file("damaged.jpg"),
           flac.toStdString()});
  Drop(*form_, {flac});
  Start();
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  ASSERT_EQ(Outputs(), QStringList({"Damaged.m4a"}));
  // The panel can hold several notes, one on each line. The warning is matched against whole
  // lines, so it must not be run together with another note.
  const QStringList notes = form_->stbarProcessing->PanelText(1).split(u'\n');
  const QRegularExpression warning(
      "^Warning: the cover \".*\" is not a readable picture; the cover is left out$");
  const qsizetype at = notes.indexOf(warning);
  // Stops the test when nothing matched, as the index would then be -1 and not usable below.
  ASSERT_GE(at, 0) << notes.join('|').toStdString();
  const QString note = notes[at];
  const QString log =
      QString::fromStdString(ReadTextFile(LogFolder().toStdString() + "/VorlixLog.txt"));
  EXPECT_TRUE(log.contains("  note: " + note)) << log.toStdString();
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

// The Tag List and the log show each tag as Name="value", quoted as the tagger gets it (an
// empty value shows too), and the cover the tagger is handed.
TEST_F(RunTest, TheTagListShowsTheTagsAndTheCover) {
  AnswerDialog("Tagged.m4a", 2);
  const QString flac = MakeAudio(QStringLiteral("tagged.flac"), 1.0);
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1",
           dir_.file("front.jpg")});
  // The title holds quotes, a long dash and a character outside Latin, and the composer an
  // accented letter, so both the quoting and the encoding are put to the test on the way from the
  // file to the window.
  MustRun({"metaflac", "--set-tag=TITLE=The \"Best\" – 一", "--set-tag=TRACKNUMBER=3",
           "--set-tag=COMPOSER=Ça",
           "--import-picture-from=3|image/jpeg|||" + dir_.file("front.jpg"), flac.toStdString()});
  Drop(*form_, {flac});
  QString shown;
  const auto started = form_->Job->OnStart;
  // Runs after the window's handler, so the list is already filled for this file. The start of
  // encoding raises the same event and is left out by its phase.
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    if (form_->Job->Phase != TMP4::Encoding)
      shown = form_->memTagList->toPlainText();
  };
  Start();
  ASSERT_EQ(Outputs(), QStringList({"Tagged.m4a"}));
  QStringList lines = shown.split(u'\n');
  // Eight tags and the cover. Checked before takeLast, which must not be called on an empty list.
  ASSERT_EQ(lines.size(), 9) << shown.toStdString();
  const QString cover = lines.takeLast();
  // A quote inside a value is doubled, so The "Best" is shown with two quotes on either side of
  // Best. Tags the file does not have are listed with an empty value.
  EXPECT_EQ(lines, QStringList({"Title=\"The \"\"Best\"\" – 一\"", "Artist=\"\"", "Track=\"3\"",
                                "Album=\"\"", "Comment=\"\"", "Genre=\"\"", "Year=\"\"",
                                "Composer=\"Ça\""}));
  // The cover is a temporary file whose name differs from run to run, so only its start and the
  // absolute path are checked.
  EXPECT_TRUE(QRegularExpression("^Cover=\"/.*/~ÑQ[^/]*\"$").match(cover).hasMatch())
      << cover.toStdString();
  const QString log =
      QString::fromStdString(ReadTextFile(LogFolder().toStdString() + "/VorlixLog.txt"));
  // Two tags in one search, which also shows that they stand on lines of their own, one directly
  // after the other.
  EXPECT_TRUE(log.contains("  tag Title=\"The \"\"Best\"\" – 一\"\n  tag Artist=\"\"\n"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("  tag " + cover + "\n")) << log.toStdString();
}

// One dialog serves the whole run. Only its folder and file type count; the name typed there must
// not appear among the outputs.
TEST_F(RunTest, SeparateRunNamesEachOutputAfterItsSource) {
  AnswerDialog("ignored.mp4", 1);
  form_->cmbxConvert->setCurrentIndex(1);
  form_->cmbxConvertChange(1);
  Flacs(2, 1.0);
  Start();
  ASSERT_EQ(requests_.size(), 1);
  EXPECT_EQ(requests_[0].Title,
            "4. SEPARATE-SELECT : Select a new Directory, Filename from Source");
  EXPECT_EQ(requests_[0].FileName, "the filename will be ignored");
  // In this mode the suggested folder ends with a slash, while the combined run above suggests it
  // without one.
  EXPECT_EQ(requests_[0].InitialDir, dir_.qpath() + "/");
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
  EXPECT_EQ(Outputs(), QStringList({"track1.mp4", "track2.mp4"}));
  // Each output has its own log, unlike the combined run, where two sources share one.
  EXPECT_EQ(Logs().size(), 2);
  EXPECT_EQ(form_->stbarSavedTo->PanelText(1),
            "2 files saved to directory:\n" + dir_.qfile("out/"));
}

// A run with a broken source ends saying so: the status counts what was not converted and
// names outputs that took a free name, and the Error List opens with one plain line a file.
TEST_F(RunTest, TheEndOfARunNamesWhatFailedAndWhatWasRenamed) {
  const QString junk = dir_.qfile("broken.flac");
  WriteTextFile(junk.toStdString(), std::string(4096, 'f'));
  const QString out = dir_.qfile("out/");
  // With track1.mp4 already there the separate run saves track1-1.mp4 and says so at the end of
  // the status. The combined text has no such ending, since it already names its one output,
  // Album-1.mp4.
  const struct {
    const char *Name;
    int Mode;
    QStringList Existing; // already in the out folder
    QString SavedTo;
    QStringList Outputs;
  } cases[] = {
      {"separate",
       1,
       {"track1.mp4"},
       "2 files saved to directory:\n" + out +
           "; 1 not converted: see Error List; saved under a new name: track1-1.mp4",
       {"track1-1.mp4", "track1.mp4", "track2.mp4"}},
      {"combined",
       0,
       {"Album.mp4"},
       "Album-1.mp4 saved to directory:\n" + out + "; 1 not converted: see Error List",
       {"Album-1.mp4", "Album.mp4"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts each case with an empty folder; outputs of the case before would take names and
    // change the numbers expected here.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    for (const QString &name : c.Existing)
      WriteTextFile((out + name).toStdString(), "kept");
    AnswerDialog("Album.mp4", 1);
    form_->cmbxConvert->setCurrentIndex(c.Mode);
    form_->cmbxConvertChange(c.Mode);
    // The broken file stands between two good ones, so the run must go on past it.
    const QStringList names = {MakeAudio("track1.flac", 0.5), junk, MakeAudio("track2.flac", 0.5)};
    Drop(*form_, names);
    ASSERT_EQ(Entries(*form_), names);
    Start();
    EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
    EXPECT_EQ(Outputs(), c.Outputs);
    EXPECT_EQ(form_->stbarSavedTo->PanelText(1), c.SavedTo);
    const QStringList errors = form_->memError->toPlainText().split(u'\n');
    // At least the summary line, the empty line and one row of the tool; the lines below are read
    // by index.
    ASSERT_GE(errors.size(), 3);
    EXPECT_EQ(errors[0], "Not converted: " + junk +
                             ": decoding failed: broken.flac: ERROR while decoding metadata");
    EXPECT_TRUE(errors[1].isEmpty()) << "the tool's rows follow below";
    EXPECT_EQ(form_->PageControl1->currentWidget(), form_->TabSheet2);
  }
}

// Side by side each output still gets a log of its own lines only, in the state folder.
TEST_F(RunTest, EachLogHoldsOnlyItsOwnFilesLines) {
  // Three files at a time, so lines of different files come in mixed and have to be sorted into
  // the right log.
  form_->Job->Jobs = 3;
  AnswerDialog("ignored.mp4", 1);
  form_->cmbxConvert->setCurrentIndex(1);
  form_->cmbxConvertChange(1);
  const QStringList names = Flacs(3, 1.0);
  Start();
  ASSERT_EQ(Outputs(), QStringList({"track1.mp4", "track2.mp4", "track3.mp4"}));
  const QStringList logs = Logs();
  ASSERT_EQ(logs.size(), 3);
  QStringList owners;
  for (const QString &name : logs) {
    SCOPED_TRACE(name.toStdString());
    const QString log =
        QString::fromStdString(ReadTextFile((LogFolder() + u'/' + name).toStdString()));
    // Collects which sources the log mentions as decoded. Exactly one is allowed: none would mean
    // lost lines, two would mean lines of another file.
    QList<int> sources;
    for (int i = 0; i < names.size(); ++i)
      if (log.contains("Decoding: " + names[i]))
        sources << i;
    ASSERT_EQ(sources.size(), 1) << log.toStdString();
    const int own = sources[0];
    EXPECT_EQ(log.count("Output file: "), 1) << log.toStdString();
    // The output must belong to the same source: index 0 is track1.flac, whose output is
    // track1.mp4.
    EXPECT_TRUE(
        log.contains(QStringLiteral("Output file: ") + dir_.qfile("out/track%1.mp4").arg(own + 1)))
        << log.toStdString();
    EXPECT_TRUE(log.startsWith("Vorlix ")) << "the run's heading comes first";
    owners << names[own];
  }
  // Which file gets which log name depends on the order of finishing, so the owners are sorted
  // before they are compared. The names track1 to track3 sort into cue order.
  owners.sort();
  EXPECT_EQ(owners, names);
  // Logs belong in the state folder; the profile folder must stay free of files.
  EXPECT_TRUE(QDir(ProfileFolder()).entryList(QDir::Files).isEmpty());
}

// The log folder follows XDG_STATE_HOME; unset or relative, ~/.local/state.
TEST_F(RunTest, LogsGoToTheUsersStateFolder) {
  const QString home = dir_.qfile("home");
  // Moves the home folder into the test's own folder, so that the fallback path does not write to
  // the real one.
  ScopedEnv homeEnv("HOME", home.toStdString());
  const struct {
    const char *Name;
    QString StateHome;
    QString Folder;
  } cases[] = {
      {"set", dir_.qfile("elsewhere"), dir_.qfile("elsewhere/vorlix")},
      {"empty", "", home + "/.local/state/vorlix"},
      {"relative", "relative/state", home + "/.local/state/vorlix"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The window was made under another value of this variable, so the cases pass only if the
    // folder is worked out anew for each run.
    ScopedEnv state("XDG_STATE_HOME", c.StateHome.toStdString());
    // Two cases share the same fallback folder. Without this the second would find the first one's
    // log and write VorlixLog-1.txt.
    QDir(home).removeRecursively();
    AnswerDialog(QStringLiteral("%1.mp4").arg(c.Name), 1);
    Flacs(1, 0.5);
    Start();
    EXPECT_EQ(QDir(c.Folder).entryList(QDir::Files), QStringList({"VorlixLog.txt"}));
  }
}

// Side by side the decoding panel names every file at work, and the cue list still loses its
// entries from the top, one for each file decoded.
TEST_F(RunTest, TheDecodingPanelNamesTheFilesAtWork) {
  form_->Job->Jobs = 3;
  AnswerDialog("Album.mp4", 1);
  const QStringList names = Flacs(3, 1.0);
  QStringList panels;
  QList<QStringList> entries;
  const auto started = form_->Job->OnStart;
  // Notes the panel each time a decoding starts, after the window has updated it. Starts of the
  // encoding phase are left out, as they come with a panel of their own.
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    if (form_->Job->Phase != TMP4::Encoding)
      panels << form_->stbarProcessing->PanelText(1);
  };
  const auto decoded = form_->Job->OnDecoded;
  // Wraps the handler from SetUp, which in turn calls the window's own, so the list is read after
  // the entry has gone.
  form_->Job->OnDecoded = [&, decoded](TObject *sender) {
    decoded(sender);
    entries << Entries(*form_);
  };
  Start();
  // With one file at work the panel gives the full path; with more it gives the bare names, joined
  // by commas.
  EXPECT_EQ(panels, QStringList({names[0], "track1.flac, track2.flac",
                                 "track1.flac, track2.flac, track3.flac"}));
  // The entry at the top leaves whichever file was finished, so this sequence holds for any order
  // of finishing.
  EXPECT_EQ(entries, QList<QStringList>({names.mid(1), names.mid(2), {}}));
  EXPECT_EQ(Outputs(), QStringList({"Album.mp4"}));
  EXPECT_TRUE(TempFiles().isEmpty());
}

// Decoders that end in the reverse of cue order, two of them failing: the Error List and the
// Tag List still read in cue order (the last file's errors twice, once more when encoded).
TEST_F(RunTest, SideBySideTheErrorListAndTheTagListReadInCueOrder) {
  const std::string tools = dir_.file("fake");
  QDir().mkpath(QString::fromStdString(tools));
  const std::string decoded = WriteSilentWav(dir_.file("decoded.wav"), 1);
  WriteTextFile(dir_.file("payload.mp4"), "encoded");
  // mac.exe ends at once, lame.exe after its sleep of 300 and flac.exe after 600. The last file in
  // the cue is therefore done first and the first one last, which is the order the window has to
  // undo.
  const std::pair<const char *, std::string> scripts[] = {
      {"flac.exe", "print Error: flac broke\nsleep 600\nexit 1\n"},
      {"lame.exe", "sleep 300\ncopy-arg 3 " + decoded + "\n"},
      {"mac.exe", "print Error: ape broke\nexit 1\n"},
      {"metaflac.exe", ""},
      {"sleep.exe", ""},
      {"neroAacEnc.exe", "copy-arg-after -of " + dir_.file("payload.mp4") + "\n"},
      {"neroAacTag.exe", ""}};
  for (const auto &[name, script] : scripts)
    MakeFakeTool(tools, name, script);
  // The window was made with the real tools, so the run has to read the folder from env_ again to
  // find these.
  env_.ToolFolder = QString::fromStdString(tools) + u'/';
  form_->Job->Jobs = 3;
  AnswerDialog("Album.mp4", 1);
  QStringList names;
  for (const char *name : {"a.flac", "b.mp3", "c.ape"}) {
    // The content is no audio at all; the scripts alone decide whether a file decodes.
    WriteTextFile(dir_.file(name), std::string(4096, 'x'));
    names << dir_.qfile(name);
  }
  Drop(*form_, names);
  QStringList titles;
  const auto started = form_->Job->OnStart;
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    // The first line of the Tag List is the title, which here comes from the file name because the
    // files have no tags.
    if (form_->Job->Phase != TMP4::Encoding)
      titles << form_->memTagList->toPlainText().section(u'\n', 0, 0);
  };
  Start();
  EXPECT_EQ(titles, QStringList({"Title=\"a\"", "Title=\"b\"", "Title=\"c\""}));
  // The summary names a.flac before c.ape although c.ape failed first. An empty line separates it
  // from the tools' own rows.
  EXPECT_EQ(form_->memError->toPlainText(),
            "Not converted: " + names[0] + ": decoding failed: Error: flac broke\n" +
                "Not converted: " + names[2] + ": decoding failed: Error: ape broke\n\n" +
                "Error: flac broke\nError: ape broke\nError: ape broke");
  // One of three files was decoded, and that is enough for the combined output.
  EXPECT_EQ(Outputs(), QStringList({"Album.mp4"}));
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(RunTest, AbortInASeparateRunNamesOnlyTheFileFinishedBeforeIt) {
  form_->Job->Jobs = 1; // side by side the first file would not be finished yet
  AnswerDialog("ignored.mp4", 1);
  form_->cmbxConvert->setCurrentIndex(1);
  form_->cmbxConvertChange(1);
  const QStringList names = Flacs(2, 1.0);
  const auto started = form_->Job->OnStart;
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    // With one job the first file has been decoded, encoded and tagged before the second starts to
    // decode, so it is already saved. The phase is tested because encoding raises the same event.
    if (form_->Job->Phase != TMP4::Encoding && form_->Job->SourceName == names[1])
      QTest::mouseClick(form_->btnAbort, Qt::LeftButton);
  };
  Start();
  EXPECT_EQ(Outputs(), QStringList({"track1.mp4"}));
  EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "MP4 file(s)");
  // A single file is given by its name, where a run that saved two says "2 files".
  EXPECT_EQ(form_->stbarSavedTo->PanelText(1),
            "track1.mp4 saved to directory:\n" + dir_.qfile("out/"));
}

TEST_F(RunTest, TheSaveDialogRefusesAFolderThatDoesNotExist) {
  env_.SaveDialog = nullptr; // the real dialog
  const QStringList typed = {dir_.qfile("nowhere/Album.mp4"), dir_.qfile("out/Album.mp4")};
  int shown = 0;
  // The watcher calls this on each poll while the file dialog is the active window, so each
  // showing gets the next name. After the first one the warning box is on top; the watcher records
  // and answers it, and then the dialog is up again.
  boxes_.OnOther = [&](QWidget *modal) {
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    ASSERT_NE(dialog, nullptr);
    // The name Qt's own file dialog gives its input field; a native dialog would have no such
    // child.
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(typed.value(shown++, QString()));
    // Called by name, since QFileDialog declares accept() as protected.
    QMetaObject::invokeMethod(dialog, "accept");
  };
  Flacs(1, 0.5);
  Start();
  // One showing for the missing folder and one for the folder that exists. A third would have been
  // given an empty name.
  EXPECT_EQ(shown, 2) << "shown again after the refusal";
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "The folder does not exist:\n" + dir_.qfile("nowhere"));
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(Outputs(), QStringList({"Album.mp4"}));
}

TEST_F(RunTest, AbortDuringTheSecondOfThreeFilesStopsAndLeavesNothing) {
  AnswerDialog("Album.mp4", 1);
  const QStringList names = Flacs(3);
  const auto started = form_->Job->OnStart;
  // Clicks Abort as soon as the second file begins to decode; the third has then not been touched,
  // and nothing has been encoded.
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    if (form_->Job->Phase != TMP4::Encoding && form_->Job->SourceName == names[1])
      QTest::mouseClick(form_->btnAbort, Qt::LeftButton);
  };
  Start();
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "Abort requested - processing has stopped");
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Critical);
  // The box has a fixed place, measured from the corner of the window's frame.
  EXPECT_EQ(boxes_.Seen[0].Pos, form_->frameGeometry().topLeft() + QPoint(190, 140));
  // The caption turns to "MP4 file(s)" only when something was saved; after an abort like this it
  // stays "encoding".
  EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "encoding");
  // The list is emptied as well, although the third file was not decoded.
  EXPECT_TRUE(Entries(*form_).isEmpty());
  EXPECT_TRUE(Outputs().isEmpty());
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
  // Flags left set would stop the next run as soon as it began.
  EXPECT_FALSE(form_->AbortFlag);
  EXPECT_FALSE(form_->AbortRequested);
  EXPECT_FALSE(form_->Running);
}

TEST_F(RunTest, AbortWhileTaggingStopsTheTaggerAndSavesNothing) {
  AnswerDialog("Album.mp4", 1);
  Flacs(1);
  bool clicked = false;
  const auto polled = form_->Job->OnTagProgress;
  // By the time the tagger is polled the encoding is over and a complete MP4 exists; the abort
  // must still keep it out of the chosen folder.
  form_->Job->OnTagProgress = [&, polled](TObject *sender) {
    polled(sender);
    // The handler runs on every poll, and the button is to be clicked once.
    if (!clicked) {
      clicked = true;
      QTest::mouseClick(form_->btnAbort, Qt::LeftButton);
    }
  };
  Start();
  // Shows that the tagger was polled at all; otherwise the run would have gone through without an
  // abort.
  EXPECT_TRUE(clicked);
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "Abort requested - processing has stopped");
  EXPECT_TRUE(Outputs().isEmpty());
  EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "encoding");
  EXPECT_FALSE(form_->stbarSavedTo->PanelText(1).contains("saved"));
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

TEST_F(RunTest, MixedSampleRatesAreRefusedWithTheirMessage) {
  AnswerDialog("Album.mp4", 1);
  // Both files are fine by themselves. Only the difference between 44100 and 48000 makes a
  // combined run impossible.
  const QString a = MakeAudio("a.wav", 1.0, 44100);
  const QString b = MakeAudio("b.wav", 1.0, 48000);
  Drop(*form_, {a, b});
  Start();
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(
      boxes_.Seen[0].Text,
      "Mixed Sample Frequency audio file set detected.\nCannot convert this set of files to MP4.");
  EXPECT_TRUE(Outputs().isEmpty());
}

TEST_F(RunTest, EncoderFailureShowsTheEncodersReason) {
  AnswerDialog("Album.mp4", 1);
  const QString cut = MakeAudio("cut.wav", 2.0);
  // Cuts off the second half of the file but leaves its header alone, which goes on declaring the
  // full two seconds of audio.
  QFile::resize(cut, QFileInfo(cut).size() / 2);
  Drop(*form_, {cut});
  Start();
  ASSERT_EQ(boxes_.Seen.size(), 1);
  const QString text = boxes_.Seen[0].Text;
  // A WAV source is encoded from its own file, so the encoder's message names the source and not a
  // temporary file. What follows "cut short" is left open.
  EXPECT_TRUE(text.startsWith("The encoder ended without making the MP4 file:\n" +
                              dir_.qfile("out/Album.mp4") + "\nError: \"" + cut +
                              "\" is cut short"))
      << text.toStdString();
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(Outputs().isEmpty());
}

// Runs that save nothing must not say "saved": verify-only, refused and failed runs.
TEST_F(RunTest, StatusSaysSavedOnlyWhenAFileWasSaved) {
  const QString junk = dir_.qfile("junk.flac");
  WriteTextFile(junk.toStdString(), std::string(100, 'f'));
  const struct {
    const char *Name;
    bool Verify;
    QStringList Files;
    QString Box;            // empty: none; "*": any text
    const char *OutputName; // the answer of the save dialog, in the out folder
  } cases[] = {
      {"verify only", true, {MakeAudio("v.wav")}, "", "Album.mp4"},
      {"mixed rates",
       false,
       {MakeAudio("a.wav", 1.0, 44100), MakeAudio("b.wav", 1.0, 48000)},
       "Mixed Sample Frequency audio file set detected.\nCannot convert this set of files to MP4.",
       "Album.mp4"},
      {"nothing decoded",
       false,
       {junk},
       "None of the files could be decoded; nothing was converted.",
       "Album.mp4"},
      {"no such folder", false, {MakeAudio("c.wav")}, "*", "missing/Album.mp4"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The verify case gets an answer too, though it saves nothing; the name matters for the other
    // cases.
    AnswerDialog(c.OutputName, 1);
    // The watcher keeps its list for the whole test, so it is emptied to count the boxes of this
    // case alone.
    boxes_.Seen.clear();
    form_->chbxVerify->setChecked(c.Verify);
    Drop(*form_, c.Files);
    // Compares the full list, so it also shows that the case before left no entries behind, even
    // when its run was refused.
    ASSERT_EQ(Entries(*form_), c.Files);
    Start();
    EXPECT_EQ(boxes_.Seen.size(), c.Box.isEmpty() ? 0 : 1);
    // A failed EXPECT does not end the test, so the list is checked again before its first box is
    // read.
    if (!c.Box.isEmpty() && c.Box != "*" && !boxes_.Seen.isEmpty()) {
      EXPECT_EQ(boxes_.Seen[0].Text, c.Box);
    }
    EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "encoding");
    EXPECT_FALSE(form_->stbarSavedTo->PanelText(1).contains("saved"))
        << form_->stbarSavedTo->PanelText(1).toStdString();
    EXPECT_EQ(form_->stbarProcessing->PanelText(0), "Ready");
    EXPECT_TRUE(Outputs().isEmpty());
  }
}

TEST_F(RunTest, ClosingDuringARunAbortsItAndKeepsTheWindow) {
  AnswerDialog("Album.mp4", 1);
  const QStringList names = Flacs(2);
  bool closeAnswered = false;
  const auto started = form_->Job->OnStart;
  form_->Job->OnStart = [&, started](TObject *sender) {
    started(sender);
    // Without the flag a second start event for the same file would ask for another close.
    if (form_->Job->SourceName == names[0] && !closeAnswered) {
      closeAnswered = true;
      // The close request arrives through the event loop, as the window manager's would.
      QTimer::singleShot(0, form_.get(), [&] { form_->close(); });
    }
  };
  Start();
  EXPECT_TRUE(closeAnswered);
  // The first close only stops the run. The window stays, and the user sees the same message as
  // after a click on Abort.
  EXPECT_TRUE(form_->isVisible());
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text, "Abort requested - processing has stopped");
  EXPECT_TRUE(Outputs().isEmpty());
  EXPECT_TRUE(TempFiles().isEmpty());
  EXPECT_EQ(form_->stbarSavedTo->PanelText(0), "encoding");
  EXPECT_FALSE(form_->stbarSavedTo->PanelText(1).contains("saved"));
  // The refusal must end with the run, or the window could not be closed any more.
  EXPECT_TRUE(form_->close()) << "after the run a close goes ahead";
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(RunTest, ExitWhenDoneClosesTheWindowAfterTheRun) {
  form_->chbxVerify->setChecked(true);
  // Combined with verify-only, so the run needs no dialog and ends by itself.
  form_->chbxExitDone->setChecked(true);
  Flacs(1, 1.0);
  Start();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(boxes_.Seen.isEmpty());
  // Closing must also have written the settings: the file keeps them as registry text, with the
  // ticked box as a dword of eight hex digits.
  const std::string settings = ReadTextFile(SettingsFile().toStdString());
  EXPECT_NE(settings.find("\"exitod\"=dword:00000001"), std::string::npos) << settings;
}
