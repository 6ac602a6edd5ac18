#pragma once
// One GET over plain HTTP (libcurl). Every failure of the transfer (no connection, a
// 5-second time-out, a status other than 200, an answer over MaxBody bytes, a Cancel) gives
// nothing; nothing is raised.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

class THttpClient {
public:
  static constexpr long TimeoutMs = 5000;
  static constexpr std::size_t MaxBody = 64 * 1024;
  // The whole transfer, so that a server trickling its answer can't hold the check for
  // hours between the two time-outs.
  static constexpr long DefaultTotalTimeoutMs = 30000;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient &) = delete;
  THttpClient &operator=(const THttpClient &) = delete;

  // Empty: the library's own default.
  void SetUserAgent(std::string text) { agent_ = std::move(text); }
  void SetTotalTimeout(long ms) { totalTimeoutMs_ = ms; }
  // The body of a response with status 200.
  std::optional<std::string> Get(const std::string &url);
  // Ends a Get running on another thread at once, and every later one; safe from any thread
  // while the client lives.
  void Cancel();

private:
  void *handle_ = nullptr; // the libcurl easy handle
  void *multi_ = nullptr;  // the multi handle it runs in, whose wait Cancel can wake
  std::string agent_;
  long totalTimeoutMs_ = DefaultTotalTimeoutMs;
  std::atomic<bool> cancelled_{false};
};
