/*
 * Supplies what the window tests share: one application object for the whole test program, a
 * watcher that answers modal windows, and a fixture that points settings, profile, logs and tools
 * at a folder of its own. A test changes env_ as it needs, makes a form from it, shows it and
 * drops files on it. The watcher runs on a timer, so it also works while a modal window holds up
 * the test's own code.
 */
#include "AppTesting.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <cstdlib>

#include "RunProgram.h"
#include "Tone.h"
#include "app/Application.h"
#include "app/CueListBox.h"
#include "app/Dialogs.h"
#include "app/Main.h"
#include "sources/Base.h"

const char *const ToolNames[7] = {"mac.exe",        "flac.exe",       "metaflac.exe", "lame.exe",
                                  "neroAacEnc.exe", "neroAacTag.exe", "sleep.exe"};

namespace {

class TQtApplication : public ::testing::Environment {
public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's application classes need argc and argv to stay valid for as long as they live, so these
    // must outlast SetUp.
    static int argc = 1;
    static char name[] = "vorlix-app-test";
    static char *argv[] = {name, nullptr};
    App = new TApplication(argc, argv);
  }
  void TearDown() override {
    delete App;
    App = nullptr;
  }
  TApplication *App = nullptr;
};

// Registered during static initialisation, so the application exists before the first test runs.
// gtest takes ownership of the object.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new TQtApplication);

} // namespace

TModalWatcher::TModalWatcher() {
  // The event loop of a modal window still delivers timer events, which is how Poll gets to run
  // while the code that opened the window waits.
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

void TModalWatcher::Poll() {
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible())
    return;
  if (auto *box = qobject_cast<QMessageBox *>(modal)) {
    // Recorded before the click, which closes the box.
    Seen.append({box->text(), box->windowTitle(), box->icon(), box->frameGeometry().topLeft(),
                 box->standardButtons()});
    QMessageBox::StandardButton answer =
        Answers.isEmpty() ? QMessageBox::NoButton : Answers.takeFirst();
    // button() gives null for an answer the box does not offer, and a box may have no default
    // button; both cases fall back to the first button.
    QAbstractButton *button = answer != QMessageBox::NoButton
                                  ? box->button(answer)
                                  : static_cast<QAbstractButton *>(box->defaultButton());
    if (!button)
      button = box->buttons().value(0);
    button->click();
  } else if (OnOther) {
    OnOther(modal);
  } else {
    // Left open, a window nobody expects would block the test for good.
    modal->close();
  }
}

TAppTest::TAppTest() {
  env_.SettingsFile = SettingsFile();
  QDir().mkpath(ProfileFolder());
  // These variables belong to the whole process and are not restored; the next fixture overwrites
  // them with its own paths.
  qputenv("USERPROFILE", ProfileFolder().toUtf8());
  qputenv("XDG_CONFIG_HOME", dir_.qfile("config").toUtf8());
  qputenv("XDG_STATE_HOME", dir_.qfile("state").toUtf8());
  // No notice of a test's run reaches the desktop the tests run on.
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.qfile("no-bus")).toUtf8());
  // No test asks any host but this machine; this port refuses at once.
  env_.MakerHost = QStringLiteral("127.0.0.1:1");
  // A dialog the test did not prepare for fails the test at once rather than waiting for a user.
  env_.SaveDialog = [](QWidget *, const TSaveDialogRequest &request) {
    ADD_FAILURE() << "unexpected save dialog: " << request.Title.toStdString();
    return TSaveDialogAnswer{};
  };
  env_.OpenDialog = [](QWidget *, const TOpenDialogRequest &request) {
    ADD_FAILURE() << "unexpected open dialog: " << request.Title.toStdString();
    return QStringList();
  };
}

TAppTest::~TAppTest() = default;

QString TAppTest::MakeToolFolder(const QStringList &names) {
  // Counts across all tests of the process, so two calls in one test get different folders.
  static int count = 0;
  const QString folder = dir_.qfile(QStringLiteral("tools%1").arg(++count));
  QDir().mkpath(folder);
  for (const QString &name : names) {
    QFile file(folder + u'/' + name);
    file.open(QIODevice::WriteOnly);
  }
  // The path in env_ ends with a slash, the returned one does not.
  env_.ToolFolder = folder + u'/';
  return folder;
}

void TAppTest::UseAllFakeTools() {
  QStringList names;
  for (const char *name : ToolNames)
    names << QString::fromLatin1(name);
  MakeToolFolder(names);
}

std::unique_ptr<TMainForm> TAppTest::MakeForm() { return std::make_unique<TMainForm>(env_); }

void TAppTest::ShowForm(TMainForm &form) {
  form.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Handling one event can post another, so a single round might leave some of them waiting.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

Qt::DropAction TAppTest::Drop(TMainForm &form, const QStringList &names, Qt::DropActions actions,
                              Qt::KeyboardModifiers keys) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString &name : names)
    urls << QUrl::fromLocalFile(name);
  data.setUrls(urls);
  // Item views get their drag and drop events on the viewport, not on the list widget itself.
  QWidget *target = form.lbxCueList->viewport();
  QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, keys);
  QApplication::sendEvent(target, &enter);
  // Acceptance is required only when copying is offered; for other actions the caller judges by
  // the returned action.
  if (actions & Qt::CopyAction) {
    EXPECT_TRUE(enter.isAccepted()) << "the window must take drops of files";
  }
  QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, keys);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QStringList TAppTest::Entries(const TMainForm &form) {
  QStringList names;
  for (int i = 0; i < form.lbxCueList->count(); ++i)
    names << form.lbxCueList->item(i)->text();
  return names;
}

QString TAppTest::MakeAudio(const QString &name, double seconds, int rate) {
  const std::string path = dir_.file(name.toStdString());
  MakeTone(path, seconds, rate);
  return QString::fromStdString(path);
}

// gtest finds these overloads by argument-dependent lookup, so they have to stay in the namespace
// of the Qt types, the global one.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

void PrintTo(const QStringList &list, std::ostream *out) {
  *out << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i)
      *out << ", ";
    PrintTo(list[i], out);
  }
  *out << '}';
}

void PrintTo(const QPoint &point, std::ostream *out) {
  *out << '(' << point.x() << ", " << point.y() << ')';
}
