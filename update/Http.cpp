#include "update/Http.h"

#include "update/Updatecheck.h"

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace {

CURL *Handle(void *client) { return static_cast<CURL *>(client); }

struct TReceived {
  std::string Data;
  bool TooLarge = false;
};

size_t Receive(char *data, size_t size, size_t count, void *user) {
  auto *received = static_cast<TReceived *>(user);
  const size_t bytes = size * count;
  if (bytes > THttp::MaxBody - received->Data.size()) {
    received->TooLarge = true;
    return 0; // ends the transfer with an error
  }
  received->Data.append(data, bytes);
  return bytes;
}

} // namespace

THttp::THttp() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  client = curl_easy_init();
  if (client)
    curl_easy_setopt(Handle(client), CURLOPT_USERAGENT, "Update checker");
}

THttp::~THttp() {
  if (client)
    curl_easy_cleanup(Handle(client));
}

void THttp::SetUserAgent(const QString &text) { agent = text; }

bool THttp::Fetch(const QString &url) {
  body.clear();
  lines.clear();
  valid = false;
  URL = url;
  if (!client)
    return false;

  CURL *curl = Handle(client);
  curl_easy_reset(curl);
  const QByteArray address = url.toUtf8();
  const QByteArray userAgent = agent.toUtf8();
  TReceived received;
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMs);
  // libcurl has no per-read time-out; under one byte a second for five seconds is the same
  // thing for a server that stops answering.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, TimeoutMs / 1000);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.isEmpty() ? nullptr : userAgent.constData());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK || received.TooLarge || status != 200)
    return false;
  body = QString::fromUtf8(received.Data);
  valid = true;
  lines = SplitLines(body);
  return valid;
}

void THttp::SelectSection(const QString &name) {
  lines = ::SelectSection(SplitLines(body), name);
  section = lines.isEmpty() ? QString() : name;
}

QString THttp::ReadValue(const QString &name) const {
  if (!valid)
    return QStringLiteral("0");
  return ::ReadValue(lines, name);
}

int THttp::CompareVersions(const QString &fileVersion, const QString &productVersion) const {
  return ::CompareVersions(fileVersion, productVersion, ReadValue(QStringLiteral("FileVersion")),
                           ReadValue(QStringLiteral("ProductVersion")));
}

std::int32_t THttp::VersionNumber(const QString &text) { return ::VersionNumber(text); }

int CheckVersionFile(THttp &http, const QString &url, const QString &fileVersion,
                     const QString &productVersion, QString &message) {
  message.clear();
  http.SetUserAgent(UpdateUserAgent(fileVersion));
  if (!http.Fetch(url))
    return -1;
  http.SelectSection(QStringLiteral("version"));
  const QString remoteFile = http.ReadValue(QStringLiteral("FileVersion"));
  const int result = http.CompareVersions(fileVersion, productVersion);
  message = UpdateMessage(result, remoteFile);
  return result;
}
