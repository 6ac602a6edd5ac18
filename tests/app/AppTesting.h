#pragma once
// Fixture for tests that drive the real main window headless: a folder of its own with a
// settings file, a profile folder and a tool folder in an environment of its own, and a watcher
// that reads and answers every modal box the window opens.
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

#include "TempDir.h"
#include "WaitFor.h"
#include "app/AppEnvironment.h"

class TMainForm;

struct TBoxSeen {
  QString Text;
  QString Title;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QPoint Pos;
  QMessageBox::StandardButtons Buttons;
};

// Polls for modal windows; each message box is recorded and answered with the next of
// Answers (its default button when none is left). Other modal windows go to OnOther.
class TModalWatcher : public QObject {
public:
  TModalWatcher();
  QList<TBoxSeen> Seen;
  QList<QMessageBox::StandardButton> Answers;
  std::function<void(QWidget *)> OnOther;

private:
  void Poll();
  QTimer timer_;
};

// Readable failure messages for Qt values.
void PrintTo(const QString &text, std::ostream *out);
void PrintTo(const QStringList &list, std::ostream *out);
void PrintTo(const QPoint &point, std::ostream *out);

// The seven tool names the window looks for.
extern const char *const ToolNames[7];

class TAppTest : public ::testing::Test {
protected:
  TAppTest();
  ~TAppTest() override;

  // A folder holding empty files under the given tool names; the window and the sources
  // look for their tools there.
  QString MakeToolFolder(const QStringList &names);
  void UseAllFakeTools();
  std::unique_ptr<TMainForm> MakeForm();
  // Shows the window and lets its first activation run.
  void ShowForm(TMainForm &form);
  // Drops the names on the cue list as a file manager would, offering the actions with the
  // keys held; answers the action the window took, IgnoreAction when it refused the drop.
  static Qt::DropAction Drop(TMainForm &form, const QStringList &names,
                             Qt::DropActions actions = Qt::CopyAction,
                             Qt::KeyboardModifiers keys = Qt::NoModifier);
  static QStringList Entries(const TMainForm &form);
  // A short real audio file made by sox (and flac or lame for those kinds); returns its path.
  QString MakeAudio(const QString &name, double seconds = 1.0, int rate = 44100);
  QString SettingsFile() const { return dir_.qfile("settings.reg"); }
  QString ProfileFolder() const { return dir_.qfile("profile"); }
  // Where the window writes its logs: the fixture's XDG_STATE_HOME and the program's folder.
  QString LogFolder() const { return dir_.qfile("state/vorlix"); }

  TempDir dir_;
  TModalWatcher boxes_;
  // What the window is built with; a test may change it before making the window.
  TAppEnvironment env_;
};
