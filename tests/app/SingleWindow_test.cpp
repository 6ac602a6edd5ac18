// One window a user: a second start of the real program hands its files to the window that
// runs and ends at once; a socket left by a killed window is taken over.
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "AppTesting.h"
#include "ScopedEnv.h"
#include "app/CueListBox.h"
#include "app/Main.h"
#include "app/SingleWindow.h"
#include "app/WrapButton.h"

namespace {

// A socket file nobody listens at, as a killed window leaves it.
void MakeStaleSocket(const QString &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
  std::copy(name.begin(), name.end(), address.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ::close(fd);
}

} // namespace

class SingleWindowTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    runtime_ = dir_.qfile("runtime");
    QDir().mkpath(runtime_);
    // The runtime folder must be the user's alone, or Qt looks elsewhere.
    QFile::setPermissions(runtime_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // The real program started as a file manager starts it; answers its exit code, -1 when it
  // did not end.
  int StartProgram(const QStringList &arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime_);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VORLIX_BIN_DIR "/vorlix"), arguments);
    if (!program.waitForStarted())
      return -1;
    const bool ended = WaitFor([&] { return program.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
      program.kill();
      program.waitForFinished();
      return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  }
  QString runtime_;
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", dir_.file("runtime")};
};

TEST_F(SingleWindowTest, ASecondStartHandsItsFilesToTheWindow) {
  const struct {
    const char *Name;
    bool Stale; // a killed window's socket lies in the way
  } cases[] = {{"no socket yet", false}, {"stale socket", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = runtime_ + "/vorlix-window";
    QFile::remove(name);
    if (c.Stale)
      MakeStaleSocket(name);
    auto form = MakeForm();
    ShowForm(*form);
    TSingleWindow single;
    ASSERT_EQ(single.Name(), name) << "in the user's runtime folder";
    single.OnNames = [&](const QStringList &names) { form->OpenFromOtherStart(names); };
    ASSERT_TRUE(single.Listen()) << single.Error().toStdString();
    form->showMinimized();

    const QString a = MakeAudio("a.wav", 0.2);
    const QString folder = dir_.qfile("album");
    QDir().mkpath(folder);
    const QString b = MakeAudio("album/2 b.wav", 0.2);
    const QString c10 = MakeAudio("album/10 c.wav", 0.2);
    EXPECT_EQ(StartProgram({a, "file://" + folder}), 0) << "the second start ends at once";
    ASSERT_TRUE(WaitFor([&] { return Entries(*form).size() == 3; }));
    EXPECT_EQ(Entries(*form), QStringList({a, b, c10}));
    EXPECT_FALSE(form->isMinimized()) << "the window comes to the front";
    EXPECT_TRUE(form->btnConvert->isEnabled());
    QDir(folder).removeRecursively();
  }
}

// What is not a start of the program is dropped without harm.
TEST_F(SingleWindowTest, AStrangersBytesAreDropped) {
  auto form = MakeForm();
  ShowForm(*form);
  TSingleWindow single(runtime_ + "/vorlix-window");
  bool called = false;
  single.OnNames = [&](const QStringList &) { called = true; };
  ASSERT_TRUE(single.Listen());
  QLocalSocket stranger;
  stranger.connectToServer(single.Name());
  ASSERT_TRUE(stranger.waitForConnected(2000));
  stranger.write(QByteArray(64, 'x'));
  ASSERT_TRUE(WaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(Entries(*form).isEmpty());
}
