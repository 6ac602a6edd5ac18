#pragma once
// A small HTTP server on 127.0.0.1 in a thread of the test. The handler turns a request into
// the whole response; an empty response means the server accepts and never answers. With a
// pause, the response goes out one byte at a time, the pause between bytes.
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
public:
  using Handler = std::function<std::string(const std::string &request)>;

  explicit TestHttpServer(Handler handler, int pauseMs = 0);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer &) = delete;
  TestHttpServer &operator=(const TestHttpServer &) = delete;

  // "127.0.0.1:PORT"
  QString Host() const;
  // "http://127.0.0.1:PORT" + path
  QString Url(const char *path) const;
  // Every request so far, as received.
  std::vector<std::string> Requests();
  // Connections ended, by the server or by the client.
  int Ended();

private:
  bool WaitFor(int fd);
  bool Stopped(int ms);
  void Serve();

  Handler handler_;
  int pauseMs_ = 0;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex lock_;
  std::vector<std::string> requests_;
  int ended_ = 0;
  std::thread worker_;
};

// A whole response with Content-Length and Connection: close; extra holds further header
// lines, each ending in CR LF.
std::string HttpResponse(int status, const std::string &body, const std::string &extra = {});
