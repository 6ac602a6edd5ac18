/*
 * Serves one connection at a time on a worker thread: it reads until the blank line that ends the
 * headers, records what came, asks the handler for the response and sends it. The stop travels
 * through a pipe: the destructor writes one byte that is never read, so every later poll of the
 * read end reports it, wherever the worker waits. The lock guards the request list and the count
 * of ended connections, which the test reads from its own thread.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

TestHttpServer::TestHttpServer(Handler handler, int pauseMs)
    : handler_(std::move(handler)), pauseMs_(pauseMs) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a free one; getsockname then tells
  // which, for Host() and Url().
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("test server can't listen");
  port_ = ntohs(address.sin_port);
  // Started last, since Serve() uses the listener, the pipe and the handler at once.
  worker_ = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  // Joined before the descriptors close: the worker polls them until it sees the stop.
  worker_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

QString TestHttpServer::Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

QString TestHttpServer::Url(const char *path) const {
  return QStringLiteral("http://") + Host() + QLatin1String(path);
}

std::vector<std::string> TestHttpServer::Requests() {
  const std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// Waits for fd to be readable; false when the test ends first.
bool TestHttpServer::WaitFor(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  // The stop wins even when fd is readable as well.
  return !(fds[1].revents & POLLIN);
}

// Waits up to ms; true when the test ends meanwhile.
bool TestHttpServer::Stopped(int ms) {
  pollfd fd = {stopPipe_[0], POLLIN, 0};
  return ::poll(&fd, 1, ms) > 0;
}

void TestHttpServer::Serve() {
  while (WaitFor(listener_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    std::string request;
    char buffer[4096];
    // A request body is kept only as far as it arrived together with the end of the headers.
    while (request.find("\r\n\r\n") == std::string::npos && WaitFor(client)) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      request.append(buffer, static_cast<size_t>(n));
    }
    {
      const std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
    }
    const std::string response = handler_(request);
    if (response.empty()) {
      // Never answer: hold the connection until the client gives up or the test ends.
      while (WaitFor(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
    } else {
      for (std::size_t done = 0; done < response.size();) {
        const std::size_t size = pauseMs_ > 0 ? 1 : response.size() - done;
        // Without MSG_NOSIGNAL a client that has hung up would end the whole test with SIGPIPE.
        const ssize_t n = ::send(client, response.data() + done, size, MSG_NOSIGNAL);
        if (n <= 0 || (pauseMs_ > 0 && Stopped(pauseMs_)))
          break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(client);
    // Counted after the close, so a test that sees the count rise knows the connection is gone.
    const std::lock_guard<std::mutex> guard(lock_);
    ++ended_;
  }
}

int TestHttpServer::Ended() {
  const std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

std::string HttpResponse(int status, const std::string &body, const std::string &extra) {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: text/plain\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}
