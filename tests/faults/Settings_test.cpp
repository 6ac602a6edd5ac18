// The real window started and closed with a settings file it can't use: a folder, a FIFO
// without a writer, a file it may not read. It must start with the defaults, not hang, say
// that the settings could not be saved and why, and leave the thing in the file's place untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultTesting.h"
#include "TempDir.h"
#include "app/AppEnvironment.h"
#include "app/Application.h"
#include "app/Main.h"
#include "app/WrapCheckBox.h"
#include "sources/Base.h"

namespace {

namespace fs = std::filesystem;

// Widgets need a live application object and Qt allows one at a time, so a single TApplication is
// made before the first test and serves every parameter until the last has ended.
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // Must come before the constructor below, which picks the platform plugin; offscreen needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because Qt keeps references to argc and argv for as long as the application lives.
    static int argc = 1;
    static char name[] = "vorlix-fault-test";
    static char *argv[] = {name, nullptr};
    App = new TApplication(argc, argv);
  }
  void TearDown() override { delete App; }
  TApplication *App = nullptr;
};
// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

enum class Blocker { Folder, Fifo, NoReadPermission };

void PrintTo(Blocker b, std::ostream *out) {
  *out << (b == Blocker::Folder ? "folder" : b == Blocker::Fifo ? "fifo" : "no-read-permission");
}

class FaultSettingsTest : public ::testing::TestWithParam<Blocker> {};

TEST_P(FaultSettingsTest, WindowStartsWithDefaultsAndLeavesTheFileAlone) {
  TempDir dir;
  const std::string settings = dir.file("VorlixC.reg");
  switch (GetParam()) {
  case Blocker::Folder:
    fs::create_directory(settings);
    // Makes the folder non-empty, so that the checks at the end can tell an untouched folder from
    // one replaced or emptied.
    WriteTextFile(settings + "/keep", "kept");
    break;
  case Blocker::Fifo:
    // A plain blocking open for reading would wait here for a writer that never comes.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    break;
  case Blocker::NoReadPermission:
    if (::geteuid() == 0)
      GTEST_SKIP() << "running as root, who may read any file";
    WriteTextFile(settings, "Windows Registry Editor Version 5.00\n");
    ::chmod(settings.c_str(), 0);
    break;
  }
  // Both point into the test's own folder, so that files written under them land where the last
  // check counts them. They stay set after the test; each case sets them anew.
  qputenv("USERPROFILE", QByteArray::fromStdString(dir.path()));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
  TAppEnvironment env;
  env.SettingsFile = QString::fromStdString(settings);
  env.MakerHost = QStringLiteral("127.0.0.1:1"); // the update check asks nobody
  env.ToolFolder = QStringLiteral(VORLIX_BIN_DIR "/");

  QStringList boxes;
  QTimer watcher;
  watcher.setInterval(20);
  // A modal box run by exec() holds its caller in a nested event loop. The timer still fires
  // there, notes the text and clicks a button, so that close() can return.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->defaultButton() ? box->defaultButton()->click() : box->buttons().value(0)->click();
    }
  });
  watcher.start();
  {
    // The inner scope destroys the window while the watcher still runs, so a box raised that late
    // is answered too.
    TMainForm form(env);
    EXPECT_FALSE(form.chbxVerify->isChecked());
    EXPECT_TRUE(form.chbxNameIsTag->isChecked());
    EXPECT_EQ(form.lbxRate->currentRow(), 5);
    form.show();
    // At least 200 ms of event handling, enough for several ticks of the 20 ms watcher.
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      ::usleep(10000);
    }
    form.close();
    QCoreApplication::processEvents();
  }
  watcher.stop();

  // The box names the file and the reason.
  const QString reason = GetParam() == Blocker::NoReadPermission
                             ? QStringLiteral("Permission denied")
                             : QStringLiteral("it is not a regular file");
  // QStringList::contains compares whole strings, so the box's text must match exactly, reason
  // included.
  EXPECT_TRUE(
      boxes.contains("Failed to set data for 'exitod' in " + env.SettingsFile + ": " + reason))
      << "boxes seen: " << boxes.join(QStringLiteral(" | ")).toStdString();
  switch (GetParam()) {
  case Blocker::Folder:
    EXPECT_TRUE(fs::is_directory(settings));
    EXPECT_EQ(ReadTextFile(settings + "/keep"), "kept");
    EXPECT_EQ(FolderEntries(settings).size(), 1u);
    break;
  case Blocker::Fifo:
    // Looks at the file's type only; reading it could block.
    EXPECT_TRUE(fs::is_fifo(settings));
    break;
  // The permission is given back first, or the test itself could not read the content.
  case Blocker::NoReadPermission:
    ::chmod(settings.c_str(), 0600);
    EXPECT_EQ(ReadTextFile(settings), "Windows Registry Editor Version 5.00\n");
    break;
  }
  // Nothing written beside it either, under any name.
  EXPECT_LE(FolderEntries(dir.path()).size(), 2u)
      << "only the blocked settings and the config folder may be there";
}

INSTANTIATE_TEST_SUITE_P(Blocked, FaultSettingsTest,
                         ::testing::Values(Blocker::Folder, Blocker::Fifo,
                                           Blocker::NoReadPermission),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores:
                           // "no-read-permission" becomes "no_read_permission".
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           std::string s = name.str();
                           std::replace(s.begin(), s.end(), '-', '_');
                           return s;
                         });

} // namespace
