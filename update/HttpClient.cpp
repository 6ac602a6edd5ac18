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
  handle_ = curl_easy_init();
  multi_ = curl_multi_init();
}

THttpClient::~THttpClient() {
  if (multi_)
    curl_multi_cleanup(static_cast<CURLM *>(multi_));
  if (handle_)
    curl_easy_cleanup(static_cast<CURL *>(handle_));
}

void THttpClient::Cancel() {
  cancelled_ = true;
  if (multi_)
    curl_multi_wakeup(static_cast<CURLM *>(multi_));
}

std::optional<std::string> THttpClient::Get(const std::string &url) {
  if (!handle_ || !multi_)
    return std::nullopt;
  CURL *curl = static_cast<CURL *>(handle_);
  CURLM *multi = static_cast<CURLM *>(multi_);
  curl_easy_reset(curl);
  TReceived received;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // https for the maker's site; plain http only where an address names it.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMs);
  // libcurl has no per-read time-out; under one byte a second for five seconds is the same
  // thing for a server that stops answering.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, TimeoutMs / 1000);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs_);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent_.empty() ? nullptr : agent_.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

  // The multi interface only so that Cancel can end the wait; the time-outs above still rule.
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK)
    return std::nullopt;
  while (!cancelled_) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK)
      break;
    if (running == 0) {
      int left = 0;
      for (CURLMsg *message; (message = curl_multi_info_read(multi, &left));)
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
          result = message->data.result;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
      break;
  }
  curl_multi_remove_handle(multi, curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (cancelled_ || result != CURLE_OK || received.TooLarge || status != 200)
    return std::nullopt;
  return std::move(received.Data);
}
