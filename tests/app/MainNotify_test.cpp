// The end of a run told on the desktop when the user looks elsewhere: a notice through
// org.freedesktop.Notifications on a session bus of the test's own (a real bus daemon; the
// service is the test's, which records what it is asked), none when nobody serves them; and the
// status's link to the output folder.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include "AppTesting.h"
#include "ScopedEnv.h"
#include "app/CueListBox.h"
#include "app/Main.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"

namespace {

// Stands in for the desktop's notification service.
class TNoticeRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  QStringList Summaries;
  QStringList Bodies;
public slots:
  uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
              const QStringList &, const QVariantMap &, int) {
    Summaries << summary;
    Bodies << body;
    return uint(Summaries.size());
  }
};

class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void Open(const QUrl &url) { Opened << url; }
};

} // namespace

class NotifyTest : public TAppTest {
protected:
  void SetUp() override {
    env_.ToolFolder = QStringLiteral(VORLIX_BIN_DIR "/");
    QDir().mkpath(dir_.qfile("out"));
    QDir().mkpath(dir_.qfile("tmp"));
    env_.SaveDialog = [this](QWidget *, const TSaveDialogRequest &) {
      return TSaveDialogAnswer{true, dir_.qfile("out/Album.mp4"), 1};
    };
  }
  void TearDown() override {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.kill();
      bus_.waitForFinished();
    }
  }
  // A session bus of this test's own; its address, empty when the daemon did not start.
  QString StartBus() {
    bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus_.waitForStarted() || !WaitFor([&] { return bus_.canReadLine(); }))
      return QString();
    return QString::fromUtf8(bus_.readLine()).trimmed();
  }
  QProcess bus_;
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
};

TEST_F(NotifyTest, TheRunsEndIsNoticedOnTheDesktopOnlyWhenTheUserLooksElsewhere) {
  const QString address = StartBus();
  if (address.isEmpty())
    GTEST_SKIP() << "dbus-daemon is not installed";
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  QDBusConnection service = QDBusConnection::connectToBus(address, "notices");
  ASSERT_TRUE(service.isConnected());
  TNoticeRecorder notices;
  ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &notices,
                                     QDBusConnection::ExportAllSlots));
  const struct {
    const char *Name;
    bool Served;
    bool Elsewhere; // another window is active when the run ends
    int Notices;
  } cases[] = {
      {"looking elsewhere", true, true, 1},
      {"looking at the window", true, false, 0},
      {"no service", false, true, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Served) {
      ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
    } else {
      ASSERT_TRUE(service.unregisterService("org.freedesktop.Notifications"));
    }
    notices.Bodies.clear();
    for (const QString &name : QDir(dir_.qfile("out")).entryList(QDir::Files))
      QFile::remove(dir_.qfile("out/" + name));
    auto form = MakeForm();
    ShowForm(*form);
    if (!boxes_.Seen.isEmpty())
      GTEST_SKIP() << "tools are missing from " VORLIX_BIN_DIR;
    QWidget other;
    other.show();
    QWidget *active = c.Elsewhere ? &other : static_cast<QWidget *>(form.get());
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active));
    Drop(*form, {MakeAudio("a.flac", 0.5)});
    QTest::mouseClick(form->btnConvert, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(dir_.qfile("out/Album.mp4")));
    const QString status = form->stbarSavedTo->PanelText(1);
    EXPECT_EQ(status, "Album.mp4 saved to directory:\n" + dir_.qfile("out/"));
    if (c.Notices == 0) {
      // A notice would have come by the time this round trip through the bus has ended.
      QDBusConnection::sessionBus().interface()->isServiceRegistered("x.y").value();
      QCoreApplication::processEvents();
      EXPECT_TRUE(notices.Bodies.isEmpty());
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return notices.Bodies.size() == 1; }));
    EXPECT_EQ(notices.Summaries[0], "Conversion finished");
    EXPECT_EQ(notices.Bodies[0], QString(status).replace(u'\n', u' '));
  }
}

TEST_F(NotifyTest, TheStatusLinksTheOutputFolder) {
  auto form = MakeForm();
  ShowForm(*form);
  if (!boxes_.Seen.isEmpty())
    GTEST_SKIP() << "tools are missing from " VORLIX_BIN_DIR;
  Drop(*form, {MakeAudio("a.flac", 0.5)});
  QTest::mouseClick(form->btnConvert, Qt::LeftButton);
  const QString folder = QUrl::fromLocalFile(dir_.qfile("out/")).toString();
  EXPECT_EQ(form->stbarSavedTo->PanelLink(1), folder);
  TUrlRecorder opened;
  QDesktopServices::setUrlHandler("file", &opened, "Open");
  QLabel *panel = form->stbarSavedTo->Panel(1);
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(12, panel->height() / 2));
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(opened.Opened.size(), 1);
  EXPECT_EQ(opened.Opened[0].toString(), folder);
  // The next drop clears the status, link and all.
  Drop(*form, {MakeAudio("b.flac", 0.5)});
  EXPECT_TRUE(form->stbarSavedTo->PanelLink(1).isEmpty());
}

#include "MainNotify_test.moc"
