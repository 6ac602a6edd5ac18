// The daily update check at the window's first activation, against a version file served
// on 127.0.0.1.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "AppTesting.h"
#include "app/Main.h"
#include "app/Maker.h"
#include "update/Updatecheck.h"

namespace {

// Answers every request with one status and body; a silent server accepts and never answers.
class TVersionServer {
public:
  TVersionServer(int status, std::string body, bool silent = false)
      : FStatus(status), FBody(std::move(body)), FSilent(silent) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(FListen, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &size) != 0)
      throw std::runtime_error("no test server");
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TVersionServer() {
    FStop = true;
    FThread.join();
    ::close(FListen);
  }
  QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
  }

private:
  void Serve() {
    std::vector<int> open;
    while (!FStop) {
      pollfd ready{FListen, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0)
        continue;
      const int client = ::accept(FListen, nullptr, nullptr);
      if (client < 0)
        continue;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0)
          break;
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0)
          break;
        request.append(buffer, static_cast<size_t>(got));
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FRequests.push_back(request);
      }
      if (FSilent) {
        open.push_back(client);
        continue;
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(FStatus) +
                                 " X\r\nContent-Length: " + std::to_string(FBody.size()) +
                                 "\r\nConnection: close\r\n\r\n" + FBody;
      [[maybe_unused]] const ssize_t sent = ::write(client, answer.data(), answer.size());
      ::close(client);
    }
    for (int client : open)
      ::close(client);
  }

  int FStatus;
  std::string FBody;
  bool FSilent;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::mutex FMutex;
  std::vector<std::string> FRequests;
};

} // namespace

class UpdateTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    Env.Clock = [] { return QDateTime(QDate(2024, 1, 1), QTime(9, 0)); };
  }
  // Starts a window (own versions 1.0.0.0) against the server and lets its activation run.
  std::unique_ptr<TMainForm> Start(TVersionServer &server) {
    Env.MakerHost = server.Host();
    auto form = MakeForm();
    form->move(90, 70);
    ShowForm(*form);
    return form;
  }
};

TEST_F(UpdateTest, TheVersionFileDecidesTheMessage) {
  struct Case {
    const char *body;
    const char *message;
  };
  const Case cases[] = {
      {"[version]\r\nFileVersion=1.0.0.1\r\nProductVersion=1.0.0.0\r\n",
       "Minor update 1.0.0.1 available"},
      {"intro\n[Version]\nProductVersion=1.0.0.1\nFileVersion=1.1.0.0\n",
       "Major update 1.1.0.0 available"},
      {"[version]\nFileVersion=1.0.0.0\nProductVersion=2.0.0.0\n\n[other]\nFileVersion=9.0.0.0\n",
       "No update available"},
      {"[old]\nFileVersion=9.0.0.0\nProductVersion=9.0.0.0\n[version]\n", "No update available"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    QFile::remove(SettingsFile());
    Boxes.Seen.clear();
    TVersionServer server(200, c.body);
    auto form = Start(server);
    ASSERT_TRUE(WaitFor([&] { return !Boxes.Seen.isEmpty(); }));
    EXPECT_EQ(Boxes.Seen[0].Text, c.message);
    EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Information);
    EXPECT_EQ(Boxes.Seen[0].Pos, form->frameGeometry().topLeft() + QPoint(220, 140));
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.rfind("GET /net/Vorlix774275/Vorlixversion.TXT HTTP/1.1\r\n", 0), 0u)
        << request;
    EXPECT_NE(request.find("User-Agent: Vorlix version check 1.0.0.0\r\n"), std::string::npos)
        << request;
    EXPECT_EQ(form->StoredDay, "45292");
  }
}

TEST_F(UpdateTest, ASecondStartTheSameDayAsksNothing) {
  TVersionServer server(200, "[version]\nFileVersion=1.0.0.1\nProductVersion=1.0.0.0\n");
  Start(server)->close();
  ASSERT_EQ(server.Requests().size(), 1u);
  Boxes.Seen.clear();
  auto again = Start(server);
  QTest::qWait(200);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(Boxes.Seen.isEmpty());
  EXPECT_EQ(again->CurrentDay, "45292");
}

TEST_F(UpdateTest, NoCheckWhenAutomaticChecksAreOff) {
  TVersionServer server(200, "[version]\nFileVersion=1.0.0.1\nProductVersion=1.0.0.0\n");
  Env.MakerHost = server.Host();
  auto form = MakeForm();
  form->chbxUpdates->setChecked(false);
  ShowForm(*form);
  QTest::qWait(200);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(form->StoredDay, "10000");
  EXPECT_EQ(form->CurrentDay, "45292");
}

TEST_F(UpdateTest, AFailedFetchShowsNothing) {
  TVersionServer server(404, "[version]\nFileVersion=9.0.0.0\nProductVersion=9.0.0.0\n");
  auto form = Start(server);
  QTest::qWait(200);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(Boxes.Seen.isEmpty());
  EXPECT_EQ(form->StoredDay, "45292") << "today counts as checked";
}

TEST_F(UpdateTest, AServerThatNeverAnswersIsGivenUpAfterFiveSeconds) {
  TVersionServer server(200, "", true);
  QElapsedTimer clock;
  clock.start();
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return form->StoredDay == "45292" && clock.elapsed() > 4000; }, 15000));
  QTest::qWait(100);
  EXPECT_LT(clock.elapsed(), 12000);
  EXPECT_TRUE(Boxes.Seen.isEmpty());
}

TEST_F(UpdateTest, AVersionPartThatIsNoNumberIsShownAndTheProgramGoesOn) {
  MakeToolFolder({});
  TVersionServer server(200, "[version]\nFileVersion=1.x.0.0\nProductVersion=1.0.0.0\n");
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return !Boxes.Seen.isEmpty(); }));
  QTest::qWait(200);
  ASSERT_EQ(Boxes.Seen.size(), 1) << "the check ends there: no tool check after it";
  EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(UpdateTest, TheUpdateMessageComesBeforeTheToolCheck) {
  MakeToolFolder({});
  TVersionServer server(200, "[version]\nFileVersion=1.0.0.1\nProductVersion=1.0.0.0\n");
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return Boxes.Seen.size() == 2; }));
  EXPECT_EQ(Boxes.Seen[0].Text, "Minor update 1.0.0.1 available");
  EXPECT_TRUE(Boxes.Seen[1].Text.startsWith("One or more Codecs missing:"));
}
