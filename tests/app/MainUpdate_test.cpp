// The daily update check at the window's first activation, against a version file served
// on 127.0.0.1.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QLineEdit>

#include "AppTesting.h"
#include "TestHttpServer.h"
#include "app/Main.h"
#include "app/Maker.h"
#include "update/Updatecheck.h"

namespace {

// Answers every request with one status and body.
TestHttpServer::Handler Serving(int status, std::string body) {
  return
      [status, body = std::move(body)](const std::string &) { return HttpResponse(status, body); };
}

const char *const MinorUpdate = "[version]\nFileVersion=1.0.0.1\nProductVersion=1.0.0.0\n";

} // namespace

class UpdateTest : public TAppTest {
protected:
  void SetUp() override {
    UseAllFakeTools();
    env_.Clock = [] { return QDateTime(QDate(2024, 1, 1), QTime(9, 0)); };
  }
  // Starts a window (own versions 1.0.0.0) against the server and lets its activation run.
  std::unique_ptr<TMainForm> Start(TestHttpServer &server) {
    env_.MakerHost = "http://" + server.Host();
    auto form = MakeForm();
    form->move(90, 70);
    ShowForm(*form);
    return form;
  }
};

TEST_F(UpdateTest, TheVersionFileDecidesTheMessage) {
  struct Case {
    const char *Body;
    const char *Message;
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
    SCOPED_TRACE(c.Body);
    QFile::remove(SettingsFile());
    boxes_.Seen.clear();
    TestHttpServer server(Serving(200, c.Body));
    auto form = Start(server);
    ASSERT_TRUE(WaitFor([&] { return !boxes_.Seen.isEmpty(); }));
    EXPECT_EQ(boxes_.Seen[0].Text, c.Message);
    EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Information);
    EXPECT_EQ(boxes_.Seen[0].Pos, form->frameGeometry().topLeft() + QPoint(220, 140));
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
  TestHttpServer server(Serving(200, MinorUpdate));
  auto first = Start(server);
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Seen.isEmpty(); }));
  first->close();
  ASSERT_EQ(server.Requests().size(), 1u);
  boxes_.Seen.clear();
  auto again = Start(server);
  QTest::qWait(200);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(boxes_.Seen.isEmpty());
  EXPECT_EQ(again->CurrentDay, "45292");
}

TEST_F(UpdateTest, NoCheckWhenAutomaticChecksAreOff) {
  TestHttpServer server(Serving(200, MinorUpdate));
  env_.MakerHost = "http://" + server.Host();
  auto form = MakeForm();
  form->chbxUpdates->setChecked(false);
  ShowForm(*form);
  QTest::qWait(200);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(form->StoredDay, "10000");
  EXPECT_EQ(form->CurrentDay, "45292");
}

TEST_F(UpdateTest, AFailedFetchShowsNothing) {
  TestHttpServer server(Serving(404, "[version]\nFileVersion=9.0.0.0\nProductVersion=9.0.0.0\n"));
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
  QTest::qWait(200);
  EXPECT_TRUE(boxes_.Seen.isEmpty());
  EXPECT_EQ(form->StoredDay, "45292") << "today counts as checked";
}

// The tool check follows the update check, so its box tells when the check gave up.
TEST_F(UpdateTest, AServerThatNeverAnswersIsGivenUpAfterFiveSeconds) {
  MakeToolFolder({});
  TestHttpServer server([](const std::string &) { return std::string(); });
  QElapsedTimer clock;
  clock.start();
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Seen.isEmpty(); }, 15000));
  EXPECT_GE(clock.elapsed(), 4500);
  EXPECT_LT(clock.elapsed(), 12000);
  EXPECT_TRUE(boxes_.Seen[0].Text.startsWith("One or more Codecs missing:"));
}

// A server that drips its answer, fast enough for the read time-out, once held the window
// black until the transfer limit, and its close as long.
TEST_F(UpdateTest, ADrippingServerHoldsNeitherTheWindowNorItsClose) {
  MakeToolFolder({});
  TestHttpServer server(Serving(200, MinorUpdate), 500);
  QElapsedTimer clock;
  clock.start();
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
  bool fired = false;
  QTimer::singleShot(100, [&] { fired = true; });
  ASSERT_TRUE(WaitFor([&] { return fired; }));
  QTest::keyClick(form->ediQuality, Qt::Key_Backspace);
  EXPECT_EQ(form->ediQuality->text(), "3") << "the window takes keys";
  // The answer drips for longer than the client's limit, so the transfer is still at work.
  EXPECT_EQ(server.Ended(), 0) << "the keys waited for the transfer";
  EXPECT_TRUE(boxes_.Seen.isEmpty()) << "the tool check waits for the update check";

  clock.restart();
  form->close();
  form.reset();
  // Held, the close would last the client's whole limit of 30 s; half of it is slack enough
  // for any machine.
  EXPECT_LT(clock.elapsed(), 15000);
  EXPECT_TRUE(boxes_.Seen.isEmpty());
}

TEST_F(UpdateTest, AVersionPartThatIsNoNumberIsShownAndTheProgramGoesOn) {
  MakeToolFolder({});
  TestHttpServer server(Serving(200, "[version]\nFileVersion=1.x.0.0\nProductVersion=1.0.0.0\n"));
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return !boxes_.Seen.isEmpty(); }));
  QTest::qWait(200);
  ASSERT_EQ(boxes_.Seen.size(), 1) << "the check ends there: no tool check after it";
  EXPECT_EQ(boxes_.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(UpdateTest, TheUpdateMessageComesBeforeTheToolCheck) {
  MakeToolFolder({});
  TestHttpServer server(Serving(200, MinorUpdate));
  auto form = Start(server);
  ASSERT_TRUE(WaitFor([&] { return boxes_.Seen.size() == 2; }));
  EXPECT_EQ(boxes_.Seen[0].Text, "Minor update 1.0.0.1 available");
  EXPECT_TRUE(boxes_.Seen[1].Text.startsWith("One or more Codecs missing:"));
}
