// The fifteen settings: defaults of a first start, stored values coming back through the
// controls' own behaviour, and what a start and a close leave in the settings file.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <random>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "AppTesting.h"
#include "engine/Mp4.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/WrapCheckBox.h"
#include "platform/Registry.h"
#include "update/Updatecheck.h"

namespace {
// Tests open this path in a TRegistry; the leading backslash stands for the root that the file
// itself spells out, so the same key appears there as
// [HKEY_CURRENT_USER\software\Quendal\VorlixC].
const QString Key = QStringLiteral("\\software\\Quendal\\VorlixC");
}

// The window takes its settings while MakeForm builds it and writes them back in close(). A stored
// value must therefore be in place before MakeForm, and a check of the file has to follow close().
// Controls can be read straight after MakeForm, without showing the window.
class SettingsTest : public TAppTest {
protected:
  // With all tools present the tool check raises no box, so what lands in boxes_.Seen comes from
  // the settings.
  void SetUp() override { UseAllFakeTools(); }
  TRegistry Store() { return TRegistry(SettingsFile()); }
  // The ASSERT inside leaves just this function: when the key does not open, the failure is
  // recorded, write is not called and the calling test still runs on. The registry object ends
  // with the call, before the test builds its window.
  template <class F>
  void Write(F write) {
    TRegistry reg = Store();
    ASSERT_TRUE(reg.OpenKey(Key, true));
    write(reg);
  }
};

TEST_F(SettingsTest, FirstStartTakesEveryDefault) {
  auto form = MakeForm();
  TMainForm &f = *form;
  EXPECT_FALSE(f.chbxVerify->isChecked());
  EXPECT_TRUE(f.chbxUpdates->isChecked());
  EXPECT_TRUE(f.chbxNameIsTag->isChecked());
  EXPECT_TRUE(f.chbxHint->isChecked());
  // Row 5 is 192 kbps, counting from 0 through 33, 66, 100, 128, 146, 192.
  EXPECT_EQ(f.lbxRate->currentRow(), 5);
  EXPECT_EQ(f.dlgSave.FilterIndex, 1);
  EXPECT_EQ(f.pos(), QPoint(50, 50));
  EXPECT_EQ(f.RateMode, 0);
  EXPECT_TRUE(f.rdbtnCBR->isChecked());
  EXPECT_FALSE(f.chbxOnTop->isChecked());
  EXPECT_FALSE(f.chbxExitDone->isChecked());
  // The day is a count from 30 December 1899, so 10000 lies in 1927. A first start therefore never
  // takes today as already checked.
  EXPECT_EQ(f.StoredDay, "10000");
  EXPECT_EQ(f.ediQuality->text(), "33");
  EXPECT_EQ(f.ediFreeBitrate->text(), "126");
  EXPECT_EQ(f.ConvertMode, 0);
  EXPECT_EQ(f.cmbxConvert->currentIndex(), 0);
}

TEST_F(SettingsTest, StoredValuesComeBackThroughTheControls) {
  Write([](TRegistry &reg) {
    reg.WriteBool("hints", false);
    reg.WriteBool("ontop", true);
    reg.WriteBool("verify", true);
    reg.WriteBool("update", false);
    reg.WriteInteger("rate", 2);
    reg.WriteInteger("filterindex", 4);
    reg.WriteInteger("left", 120);
    reg.WriteInteger("top", 90);
    reg.WriteInteger("ratebtn", 2);
    reg.WriteInteger("csindex", 1);
    reg.WriteString("quality", "45");
    reg.WriteString("juliancount", "45000");
    reg.WriteInteger("jobs", 3);
    reg.WriteString("samplerate", "keep");
    reg.WriteInteger("covermax", 600);
    reg.WriteBool("replaygain", true);
  });
  auto form = MakeForm();
  TMainForm &f = *form;
  EXPECT_FALSE(f.chbxHint->isChecked());
  EXPECT_EQ(f.chbxOnTop->toolTip(), "") << "restoring the box switched the hints off";
  EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f.chbxVerify->isChecked());
  EXPECT_FALSE(f.chbxUpdates->isChecked());
  EXPECT_EQ(f.lbxRate->currentRow(), 2);
  EXPECT_EQ(f.dlgSave.FilterIndex, 4);
  EXPECT_EQ(f.pos(), QPoint(120, 90));
  EXPECT_TRUE(f.rdbtnQuality->isChecked());
  // The window has not been shown, so isVisible() would be false for every child. isVisibleTo()
  // asks whether the box would show once its window does.
  EXPECT_TRUE(f.grpbxQuality->isVisibleTo(&f));
  EXPECT_FALSE(f.grpbxConstBitrate->isVisibleTo(&f));
  // Selecting an entry from the program does not change ConvertMode, so loading has to set both
  // the mode and the box; each is checked.
  EXPECT_EQ(f.ConvertMode, 1);
  EXPECT_EQ(f.cmbxConvert->currentText(), "Each Audio file into a separate MP4 file");
  EXPECT_EQ(f.ediQuality->text(), "45");
  EXPECT_EQ(f.StoredDay, "45000");
  EXPECT_EQ(f.Job->Jobs, 3);
  EXPECT_EQ(f.Job->SampleRate, TSampleRate::Keep);
  EXPECT_EQ(f.Job->CoverMax, 600);
  EXPECT_TRUE(f.Job->ReplayGain);
  // jobs and samplerate have no part in the fifteen values that a close writes. They have to
  // survive that rewrite, or an entry put into the file by hand would be lost at the first close.
  f.close();
  TRegistry reg = Store();
  ASSERT_TRUE(reg.OpenKey(Key, false));
  EXPECT_EQ(reg.ReadInteger("jobs"), 3) << "kept as it was put there";
  EXPECT_EQ(reg.ReadString("samplerate"), "keep") << "kept as it was put there";
}

TEST_F(SettingsTest, StoredTextsPassTheLengthRulesAndTheChecks) {
  // 500 and 7 are numbers outside 33 to 381 and move to the nearer end. 1234 breaks the
  // three-digit length rule and 12x is no number, so both end at the stored-settings default of
  // 126. That differs from the 128 that ValidateEntries puts in for an unusable entry.
  const std::pair<const char *, const char *> frees[] = {
      {"500", "381"}, {"7", "33"}, {"1234", "126"}, {"12x", "126"}};
  for (auto [stored, shown] : frees) {
    // The init capture copies the pointer under its own name, because a structured binding cannot
    // be captured directly before C++20.
    Write([stored = stored](TRegistry &reg) { reg.WriteString("free", stored); });
    auto form = MakeForm();
    EXPECT_EQ(form->ediFreeBitrate->text(), shown) << "free " << stored;
  }
  Write([](TRegistry &reg) { reg.WriteString("quality", "123"); });
  EXPECT_EQ(MakeForm()->ediQuality->text(), "33");
}

TEST_F(SettingsTest, WrongTypesAndNumbersOutOfRangeGetTheDefaults) {
  Write([](TRegistry &reg) {
    // The wrong-typed values are ones that would show if they were converted: row 7, quality 44,
    // hints off. The numbers of the right type lie outside their lists, such as filter 9 of four
    // and conversion type 4 of two.
    reg.WriteString("rate", "7");
    reg.WriteInteger("quality", 44);
    reg.WriteInteger("filterindex", 9);
    reg.WriteInteger("csindex", 4);
    reg.WriteString("hints", "0");
    reg.WriteInteger("left", -40000);
    reg.WriteInteger("top", -40000);
    reg.WriteExpandString("free", "200");
    reg.WriteInteger("jobs", -2);
    reg.WriteString("samplerate", "96000");
    reg.WriteInteger("covermax", -1);
  });
  auto form = MakeForm();
  EXPECT_EQ(form->lbxRate->currentRow(), 5);
  EXPECT_EQ(form->ediQuality->text(), "33");
  EXPECT_EQ(form->dlgSave.FilterIndex, 1);
  EXPECT_EQ(form->ConvertMode, 0);
  EXPECT_TRUE(form->chbxHint->isChecked());
  EXPECT_EQ(form->pos(), QPoint(50, 50)) << "a position off every screen";
  EXPECT_EQ(form->ediFreeBitrate->text(), "200") << "an expandable text is read as well";
  EXPECT_EQ(form->Job->Jobs, 0) << "as many as the cores";
  EXPECT_EQ(form->Job->SampleRate, TSampleRate::Auto);
  EXPECT_EQ(form->Job->CoverMax, 0) << "every cover as it is";
  EXPECT_FALSE(form->Job->ReplayGain);
}

// A stored position far off is bounded before the window takes sums with it: a number
// beyond any geometry gets its own default, a position off every screen both defaults.
TEST_F(SettingsTest, APositionAtTheEndsOfTheNumbersGetsTheDefault) {
  // Each number is first held against QWIDGETSIZE_MAX, 16777215, on its own: 120 with a top one
  // beyond the limit keeps 120 and gives (120, 50). Exactly at the limit a number passes, but the
  // point is then off every screen, so {16777215, 90} loses its good top as well and gives (50,
  // 50).
  const struct {
    std::int32_t Left, Top;
    QPoint Shown;
  } cases[] = {
      {INT32_MAX, INT32_MAX, {50, 50}},
      {INT32_MIN, INT32_MIN, {50, 50}},
      {120, INT32_MAX, {120, 50}},
      {INT32_MAX, 90, {50, 90}},
      {QWIDGETSIZE_MAX, 90, {50, 50}},
      {120, -QWIDGETSIZE_MAX - 1, {120, 50}},
      {-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX, {50, 50}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Left << ", " << c.Top);
    Write([&](TRegistry &reg) {
      reg.WriteInteger("left", c.Left);
      reg.WriteInteger("top", c.Top);
    });
    auto form = MakeForm();
    EXPECT_EQ(form->pos(), c.Shown);
    // The close stores the position in use, so the bad numbers are gone from the file and do not
    // return at the next start.
    form->close();
    TRegistry reg = Store();
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadInteger("left"), c.Shown.x());
    EXPECT_EQ(reg.ReadInteger("top"), c.Shown.y());
  }
}

// A key thousands of levels deep in front of the program's own is skipped, and the close
// writes a settings file of ordinary size.
TEST_F(SettingsTest, AKeyThousandsOfLevelsDeepIsSkipped) {
  // The two keys hold different rates so that the row tells what was read: 1 would come from the
  // deep key, 5 would be the default, and 2 proves that reading went on to the program's own key.
  std::string deep = "[HKEY_CURRENT_USER";
  for (int i = 0; i < 3000; ++i)
    deep += "\\a";
  WriteTextFile(SettingsFile().toStdString(),
                "Windows Registry Editor Version 5.00\n\n" + deep +
                    "]\n\"rate\"=dword:00000001\n"
                    "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n\"rate\"=dword:00000002\n");
  auto form = MakeForm();
  EXPECT_EQ(form->lbxRate->currentRow(), 2);
  form->close();
  // The deep key's name alone takes 6000 characters, so a size below 1000 shows that it was not
  // written back.
  EXPECT_LT(QFileInfo(SettingsFile()).size(), 1000);
  EXPECT_TRUE(boxes_.Seen.isEmpty());
}

TEST_F(SettingsTest, AStartAndACloseLeaveAllFifteenValues) {
  env_.Clock = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); };
  {
    auto form = MakeForm();
    form->move(70, 60);
    // Showing the window activates it, and with automatic checks on that marks today as checked.
    // Without this step juliancount would stay at 10000 instead of 45292, the count for 1 January
    // 2024.
    ShowForm(*form);
    form->chbxExitDone->setChecked(true);
    form->lbxRate->setCurrentRow(8);
    form->rdbtnFreeBitrate->click();
    form->ediFreeBitrate->setText("300");
    form->close();
  }
  TRegistry reg = Store();
  ASSERT_TRUE(reg.OpenKey(Key, false));
  EXPECT_EQ(reg.ReadString("juliancount"), QString("45292"));
  EXPECT_EQ(reg.ReadBool("exitod"), true);
  EXPECT_EQ(reg.ReadBool("hints"), true);
  EXPECT_EQ(reg.ReadBool("nametitle"), true);
  EXPECT_EQ(reg.ReadBool("ontop"), false);
  EXPECT_EQ(reg.ReadBool("update"), true);
  EXPECT_EQ(reg.ReadBool("verify"), false);
  EXPECT_EQ(reg.ReadInteger("filterindex"), 1);
  EXPECT_EQ(reg.ReadInteger("rate"), 8);
  EXPECT_EQ(reg.ReadInteger("left"), 70);
  EXPECT_EQ(reg.ReadInteger("top"), 60);
  EXPECT_EQ(reg.ReadInteger("ratebtn"), 1);
  EXPECT_EQ(reg.ReadString("quality"), QString("33"));
  EXPECT_EQ(reg.ReadString("free"), QString("300"));
  EXPECT_EQ(reg.ReadInteger("csindex"), 0);
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
}

TEST_F(SettingsTest, ASettingThatCannotBeWrittenIsShownAndTheProgramGoesOn) {
  // The settings file's folder is a plain file, so nothing can be written there.
  WriteTextFile(dir_.file("blocked"), "a file, not a folder");
  env_.SettingsFile = dir_.qfile("blocked/settings.reg");
  auto form = MakeForm();
  // With the update check off, the first activation cannot add a message, which leaves the failed
  // save as the source of the one box.
  form->chbxUpdates->setChecked(false);
  ShowForm(*form);
  form->close();
  // One box is expected for the whole close, not one for each of the fifteen values; it names the
  // value at which writing failed.
  ASSERT_EQ(boxes_.Seen.size(), 1);
  EXPECT_EQ(boxes_.Seen[0].Text,
            "Failed to set data for 'exitod' in " + env_.SettingsFile + ": Not a directory");
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Critical);
}

// A settings file the program cannot read as one is kept aside under a dated name: the window
// starts with the defaults, says so once on its Error List without a box, and the close
// writes a sound file in its place.
TEST_F(SettingsTest, ADamagedFileIsKeptAsideAndCostsNoBox) {
  // The fixed seed gives the same bytes in every run, and noise() draws on from the same
  // generator, so the two cases get different bytes. 5 << 20 is 5242880, above the 1 MiB limit of
  // 1048576; 4096 bytes pass that limit and fail on their content.
  std::mt19937 random(25);
  const auto noise = [&random](std::size_t size) {
    std::string bytes(size, '\0');
    for (char &byte : bytes)
      byte = static_cast<char>(random());
    return bytes;
  };
  env_.Clock = [] { return QDateTime(QDate(2024, 1, 1), QTime(12, 30, 5)); };
  const struct {
    const char *Name;
    std::string File;
    const char *Why;
  } cases[] = {
      {"5 MB of noise", noise(5 << 20), "it is larger than 1 MiB"},
      {"4 KB of noise", noise(4096), "it is not a settings file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Both rounds use the same clock and so the same name for the kept file. What the first round
    // left has to go, or the second could find the first one's files.
    QDir(dir_.qfile("config")).removeRecursively();
    for (const QString &name : QDir(dir_.qpath()).entryList({"settings.reg*"}))
      QFile::remove(dir_.qfile(name));
    boxes_.Seen.clear();
    WriteTextFile(SettingsFile().toStdString(), c.File);
    const QString kept = SettingsFile() + ".damaged-20240101-123005";
    {
      auto form = MakeForm();
      EXPECT_EQ(form->lbxRate->currentRow(), 5);
      EXPECT_EQ(form->ediFreeBitrate->text(), "126");
      ShowForm(*form);
      EXPECT_EQ(form->memError->toPlainText(),
                "The settings file " + SettingsFile() + " could not be read (" + c.Why +
                    "); it was kept as " + kept + " and the defaults are used.");
      EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
      // Row 2 differs from the default 5, so finding it later proves that the close wrote a new
      // file and that the next start read it.
      form->lbxRate->setCurrentRow(2);
      form->close();
    }
    EXPECT_TRUE(boxes_.Seen.isEmpty()) << boxes_.Seen.value(0).Text.toStdString();
    // Comparing inside EXPECT_TRUE keeps up to 5 MB of noise out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(ReadTextFile(kept.toStdString()) == c.File) << "kept as it was";
    TRegistry reg = Store();
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_TRUE(reg.Damage().isEmpty());
    EXPECT_EQ(reg.ReadInteger("rate"), 2);
    // The next start finds a sound file and says nothing.
    auto again = MakeForm();
    EXPECT_EQ(again->lbxRate->currentRow(), 2);
    EXPECT_TRUE(again->memError->toPlainText().isEmpty());
  }
}
