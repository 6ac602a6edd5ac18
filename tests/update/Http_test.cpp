/*
 * Tests the update check's HTTP client against small servers run by the tests themselves on the
 * local machine. A server is given a function that turns the request text into a raw response, and
 * the test then calls Fetch, directly or through CheckVersionFile, and looks at the result, the
 * message and what the client still holds. Values that a handler shares with its test are atomics
 * or stand under a lock, so they can be changed between fetches. The later tests measure time, to
 * show which limit ended a transfer.
 */
#include "TestHttpServer.h"
#include "update/Http.h"
#include "update/VersionFileCheck.h"
#include "update/Updatecheck.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Cuts the body into pieces of up to 4096 bytes, each after its size in hex: 5000 bytes become a
// chunk "1000" and one of 904 bytes, "388". The chunk of size 0 ends the body, so an empty body
// consists of that alone.
std::string Chunked(const std::string &body) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 4096) {
    const std::string chunk = body.substr(at, 4096);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size + chunk + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The line break in front ties the name to the start of a line, so the same text inside another
// header's value is not taken. Letter case has to match, and a missing header gives an empty
// string.
std::string HeaderValue(const std::string &request, const std::string &name) {
  const std::size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos)
    return {};
  // The 4 covers the line break before the name and the colon and blank after it.
  const std::size_t from = at + name.size() + 4;
  return request.substr(from, request.find("\r\n", from) - from);
}

class HttpTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only 127.0.0.1 is talked to, never through a proxy of the machine.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
  }
  static constexpr const char *OwnFile = "1.13.12.24";
  static constexpr const char *OwnProduct = "1.0.0.2";
};

} // namespace

// Follows one successful check from end to end: the result and message, the state the client keeps
// afterwards, and the request as the server received it.
TEST_F(HttpTest, FetchesTheVersionFileAndNamesItselfInTheUserAgent) {
  TestHttpServer server([](const std::string &) {
    return HttpResponse(200, "[version]\r\nFileVersion=1.13.12.25\r\nProductVersion=1.0.0.2\r\n");
  });
  THttp http;
  QString message;
  EXPECT_EQ(CheckVersionFile(http, VersionFileUrl("http://" + server.Host()), OwnFile, OwnProduct,
                             message),
            1);
  EXPECT_EQ(message, "Minor update 1.13.12.25 available");
  EXPECT_TRUE(http.Valid());
  EXPECT_EQ(http.Section(), "version");
  EXPECT_EQ(http.Url(), server.Url(VersionFilePath));
  // The line break at the end of the file adds no empty fourth line.
  EXPECT_EQ(http.Lines(),
            QStringList({"[version]", "FileVersion=1.13.12.25", "ProductVersion=1.0.0.2"}));

  const std::vector<std::string> requests = server.Requests();
  // One check makes exactly one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /net/Vorlix774275/Vorlixversion.TXT HTTP/1.1\r\n", 0), 0u)
      << requests[0];
  EXPECT_EQ(HeaderValue(requests[0], "User-Agent"), "Vorlix version check 1.13.12.24");
}

TEST_F(HttpTest, VersionFilesGiveTheirMessages) {
  struct Case {
    const char *What;
    const char *File;
    int Result;
    const char *Message;
  };
  const Case cases[] = {
      {"minor", "[version]\nFileVersion=1.13.12.25\nProductVersion=1.0.0.2\n", 1,
       "Minor update 1.13.12.25 available"},
      {"major", "[version]\nProductVersion=1.0.0.3\nFileVersion=1.14.0.0\n", 2,
       "Major update 1.14.0.0 available"},
      {"product only", "[version]\nFileVersion=1.13.12.24\nProductVersion=1.0.0.3\n", 0,
       "No update available"},
      {"older file version", "[version]\nFileVersion=1.13.12.23\nProductVersion=2.0.0.0\n", 0,
       "No update available"},
      {"capital V", "[Version]\r\nFileVersion=1.14.0.0\r\nProductVersion=1.0.0.3\r\n", 2,
       "Major update 1.14.0.0 available"},
      {"values in the section in front",
       "[news]\nFileVersion=1.14.0.0\nProductVersion=1.0.0.3\n[version]\n", 0,
       "No update available"},
      {"blank line before the next section",
       "[version]\nFileVersion=1.13.12.25\nProductVersion=1.0.0.2\n\n[news]\nFileVersion=9.0.0.0\n",
       1, "Minor update 1.13.12.25 available"},
      {"empty file", "", 0, "No update available"},
  };
  std::mutex lock;
  std::string body;
  TestHttpServer server([&](const std::string &) {
    const std::lock_guard<std::mutex> guard(lock);
    return HttpResponse(200, body);
  });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    {
      // The lock is released before the fetch starts. Held any longer, it would keep the handler
      // from answering, and the check would run into its time-out.
      const std::lock_guard<std::mutex> guard(lock);
      body = c.File;
    }
    // A new client for each case keeps the lines of the previous file out of the result.
    THttp http;
    QString message;
    EXPECT_EQ(CheckVersionFile(http, server.Url(VersionFilePath), OwnFile, OwnProduct, message),
              c.Result);
    EXPECT_EQ(message, c.Message);
  }
}

TEST_F(HttpTest, OnlyStatus200Counts) {
  std::atomic<int> status{404};
  TestHttpServer server([&](const std::string &) {
    const std::string file = "[version]\nFileVersion=9.0.0.0\nProductVersion=9.0.0.0\n";
    return HttpResponse(status, file, status == 301 ? "Location: /elsewhere\r\n" : "");
  });
  for (int code : {404, 500, 204, 201, 301, 304}) {
    SCOPED_TRACE(code);
    status = code;
    THttp http;
    // Starting with some text shows that a failed check clears the message and does not just leave
    // it alone.
    QString message = "old";
    EXPECT_EQ(CheckVersionFile(http, server.Url(VersionFilePath), OwnFile, OwnProduct, message),
              -1);
    EXPECT_EQ(message, "");
    EXPECT_FALSE(http.Valid());
    EXPECT_EQ(http.Body(), "");
    // "0" has fewer than four parts, so it can never pass for a newer version.
    EXPECT_EQ(http.ReadValue("FileVersion"), "0");
  }
  // A redirect is not followed.
  for (const std::string &request : server.Requests())
    EXPECT_EQ(request.find("/elsewhere"), std::string::npos);

  // A failed fetch after a good one leaves nothing of the good one behind.
  THttp http;
  // The same client is used for both fetches here, unlike in the loop above.
  status = 200;
  ASSERT_TRUE(http.Fetch(server.Url(VersionFilePath)));
  status = 404;
  EXPECT_FALSE(http.Fetch(server.Url(VersionFilePath)));
  EXPECT_EQ(http.Body(), "");
  EXPECT_TRUE(http.Lines().isEmpty());
}

// The limit is inclusive: a body of exactly MaxBody bytes is kept whole, while one more byte makes
// the fetch fail and leaves nothing of the body.
TEST_F(HttpTest, AnswersOver64KiBAreFailedFetches) {
  const std::string line = "FileVersion=1.13.12.25\n";
  std::string fits = "[version]\n" + line;
  // The text so far is 33 bytes long, so MaxBody - 33 semicolons fill it up to the limit.
  fits += std::string(THttp::MaxBody - fits.size(), ';');
  std::atomic<int> mode{0};
  TestHttpServer server([&](const std::string &) {
    switch (mode.load()) {
    case 0:
      return HttpResponse(200, fits);
    case 1:
      return HttpResponse(200, fits + ";");
    default:
      // With no length to read ahead, the client can notice the excess only by counting what
      // arrives.
      return Chunked(fits + std::string(8192, ';')); // no length announced
    }
  });
  THttp http;
  EXPECT_TRUE(http.Fetch(server.Url(VersionFilePath)));
  EXPECT_EQ(http.Body().size(), static_cast<qsizetype>(THttp::MaxBody));
  mode = 1;
  EXPECT_FALSE(http.Fetch(server.Url(VersionFilePath)));
  EXPECT_EQ(http.Body(), "");
  mode = 2;
  EXPECT_FALSE(http.Fetch(server.Url(VersionFilePath)));
}

// A malformed number leaves CheckVersionFile as an exception, unlike a failed fetch, which returns
// -1. The message stays empty, so no half-made text can be shown.
TEST_F(HttpTest, AVersionPartThatIsNoNumberRaisesAndTheNextCheckStillWorks) {
  std::atomic<bool> broken{true};
  TestHttpServer server([&](const std::string &) {
    return HttpResponse(200, broken
                                 ? "[version]\nFileVersion=1.13.x.25\nProductVersion=1.0.0.2\n"
                                 : "[version]\nFileVersion=1.13.12.25\nProductVersion=1.0.0.2\n");
  });
  {
    THttp http;
    QString message;
    try {
      CheckVersionFile(http, server.Url(VersionFilePath), OwnFile, OwnProduct, message);
      // Reached only when nothing was raised.
      ADD_FAILURE() << "no error";
    } catch (const EConvertError &error) {
      EXPECT_STREQ(error.what(), "'x' is not a valid integer value");
    }
    EXPECT_EQ(message, "");
  }
  broken = false;
  THttp http;
  QString message;
  EXPECT_EQ(CheckVersionFile(http, server.Url(VersionFilePath), OwnFile, OwnProduct, message), 1);
}

TEST_F(HttpTest, NoServerMeansAQuickFailure) {
  int port = 0;
  {
    TestHttpServer gone([](const std::string &) { return std::string(); });
    // The port of a server that has just gone is a number nobody is likely to listen on, without
    // fixing one in the test.
    port = QUrl(gone.Url(VersionFilePath)).port();
  } // closed again: nothing listens there now
  THttp http;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(http.Fetch(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
  // Well below the five seconds a silent server is given, so a refused connection must be reported
  // at once and not by the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(http.Fetch(QStringLiteral("file:///etc/hostname"))); // plain HTTP only
  EXPECT_FALSE(http.Fetch(QStringLiteral("not a url")));
}

// The empty string from the handler stands for no answer at all. The upper bound of nine seconds
// lies below two time-outs, so a second attempt would show up in the time as well as in the
// request count.
TEST_F(HttpTest, AServerThatNeverAnswersIsGivenUpAfterFiveSeconds) {
  TestHttpServer server([](const std::string &) { return std::string(); });
  THttp http;
  QString message;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CheckVersionFile(http, server.Url(VersionFilePath), OwnFile, OwnProduct, message), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(message, "");
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpTest, AnAnswerTrickledSlowlyIsCutOffByTheTransferLimit) {
  // Fast enough for the read time-out, far too slow to finish: one byte every 200 ms.
  TestHttpServer server(
      [](const std::string &) { return HttpResponse(200, std::string(THttp::MaxBody, ';')); }, 200);
  THttp http;
  // Set before the fetch it is meant to limit. At 200 ms a byte, about seven bytes arrive in 1500
  // ms, each soon enough to keep the read time-out from ending the transfer.
  http.SetTotalTimeout(1500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(http.Fetch(server.Url(VersionFilePath)));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(4));
}

// The window's check runs on a thread of its own; a close ends its transfer at once.
TEST_F(HttpTest, ACancelEndsAFetchOnAnotherThreadAtOnce) {
  // One byte a second makes the answer last far longer than the test, so only the cancel can end
  // it in time.
  TestHttpServer server(
      [](const std::string &) { return HttpResponse(200, std::string(1000, ';')); }, 1000);
  THttp http;
  // Starts as true, so the false expected at the end has to come from Fetch.
  std::atomic<bool> fetched{true};
  std::thread fetch([&] { fetched = http.Fetch(server.Url(VersionFilePath)); });
  // Waiting for the request, and then a little longer, puts the cancel in the middle of the
  // transfer instead of before it.
  while (server.Requests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  http.Cancel();
  fetch.join();
  // Less than the second between two bytes, so the cancel must interrupt the wait and not just be
  // noticed when the next byte comes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(fetched);
  EXPECT_FALSE(http.Fetch(server.Url(VersionFilePath))) << "a cancelled client fetches no more";
}
