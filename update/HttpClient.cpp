#include "update/HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct TReceived {
  std::string Data;
  bool TooLarge = false;
};

size_t Receive(char *data, size_t size, size_t count, void *user) {
  auto *received = static_cast<TReceived *>(user);
  const size_t bytes = size * count;
  if (bytes > THttpClient::MaxBody - received->Data.size()) {
    received->TooLarge = true;
    return 0; // ends the transfer with an error
  }
  received->Data.append(data, bytes);
  return bytes;
}

} // namespace

THttpClient::THttpClient() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle = curl_easy_init();
}

THttpClient::~THttpClient() {
  if (handle)
    curl_easy_cleanup(static_cast<CURL *>(handle));
}

std::optional<std::string> THttpClient::Get(const std::string &url) {
  if (!handle)
    return std::nullopt;
  CURL *curl = static_cast<CURL *>(handle);
  curl_easy_reset(curl);
  TReceived received;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMs);
  // libcurl has no per-read time-out; under one byte a second for five seconds is the same
  // thing for a server that stops answering.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, TimeoutMs / 1000);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.empty() ? nullptr : agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK || received.TooLarge || status != 200)
    return std::nullopt;
  return std::move(received.Data);
}
