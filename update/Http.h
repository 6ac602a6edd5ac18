#pragma once
// The maker's version file: fetched over HTTP (THttpClient), then read for its versions.
// Every failure of the transfer makes Fetch return false; nothing is raised.
#include "platform/Event.h"
#include "update/HttpClient.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class THttp : public TObject {
public:
  static constexpr long TimeoutMs = THttpClient::TimeoutMs;
  static constexpr std::size_t MaxBody = THttpClient::MaxBody;

  THttp() = default;

  // The user-agent text of the next fetches.
  void SetUserAgent(const QString &text);
  void SetTotalTimeout(long ms) { client_.SetTotalTimeout(ms); }
  // GET url; true when a response with status 200 came.
  bool Fetch(const QString &url);
  // Ends a Fetch running on another thread at once (it fails), and every later one.
  void Cancel() { client_.Cancel(); }
  // Narrows the lines to section [name] of the body.
  void SelectSection(const QString &name);
  // The value of name in the lines; "0" when the last fetch failed.
  QString ReadValue(const QString &name) const;
  // Own versions against the lines' "FileVersion" and "ProductVersion": 0, 1 or 2.
  // May throw EConvertError (update/Updatecheck.h).
  int CompareVersions(const QString &fileVersion, const QString &productVersion) const;
  static std::int32_t VersionNumber(const QString &text);

  bool Valid() const { return valid_; }
  const QString &Section() const { return section_; }
  const QString &Body() const { return body_; }
  const QString &Url() const { return url_; }
  const QString &Agent() const { return agent_; }
  const QStringList &Lines() const { return lines_; }

private:
  bool valid_ = false;
  QString section_;
  QString body_;
  QString url_;
  QString agent_;
  THttpClient client_;
  QStringList lines_;
};
