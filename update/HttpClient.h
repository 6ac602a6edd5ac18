#pragma once
// One GET over plain HTTP (libcurl). Every failure of the transfer (no connection, a
// 5-second time-out, a status other than 200, an answer over MaxBody bytes) gives nothing;
// nothing is raised.
#include <cstddef>
#include <optional>
#include <string>

class THttpClient {
public:
  static constexpr long TimeoutMs = 5000;
  static constexpr std::size_t MaxBody = 64 * 1024;
  // The whole transfer, so that a server trickling its answer can't hold the window for
  // hours between the two time-outs.
  static constexpr long DefaultTotalTimeoutMs = 30000;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient &) = delete;
  THttpClient &operator=(const THttpClient &) = delete;

  // Empty: the library's own default.
  void SetUserAgent(std::string text) { agent = std::move(text); }
  void SetTotalTimeout(long ms) { totalTimeoutMs = ms; }
  // The body of a response with status 200.
  std::optional<std::string> Get(const std::string &url);

private:
  void *handle = nullptr; // the libcurl easy handle
  std::string agent;
  long totalTimeoutMs = DefaultTotalTimeoutMs;
};
