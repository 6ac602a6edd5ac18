#pragma once
// Fetches the maker's version file over HTTP (libcurl) and reads versions from it.
// Every failure of the transfer (no connection, a 5-second time-out, a status other than
// 200, an answer over MaxBody bytes) makes Fetch return false; nothing is raised.
#include "platform/Event.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

class THttp : public TObject {
public:
  static constexpr long TimeoutMs = 5000;
  static constexpr std::size_t MaxBody = 64 * 1024;
  // The whole transfer, so that a server trickling its answer can't hold the window for
  // hours between the two time-outs.
  static constexpr long DefaultTotalTimeoutMs = 30000;

  THttp();
  ~THttp() override;
  THttp(const THttp &) = delete;
  THttp &operator=(const THttp &) = delete;

  // The user-agent text of the next fetches.
  void SetUserAgent(const QString &text);
  void SetTotalTimeout(long ms) { totalTimeoutMs = ms; }
  // GET url; true when a response with status 200 came.
  bool Fetch(const QString &url);
  // Narrows the lines to section [name] of the body.
  void SelectSection(const QString &name);
  // The value of name in the lines; "0" when the last fetch failed.
  QString ReadValue(const QString &name) const;
  // Own versions against the lines' "FileVersion" and "ProductVersion": 0, 1 or 2.
  // May throw EConvertError (update/Updatecheck.h).
  int CompareVersions(const QString &fileVersion, const QString &productVersion) const;
  static std::int32_t VersionNumber(const QString &text);

  bool Valid() const { return valid; }
  const QString &Section() const { return section; }
  const QString &Body() const { return body; }
  const QString &Url() const { return URL; }
  const QString &Agent() const { return agent; }
  const QStringList &Lines() const { return lines; }

private:
  bool valid = false;
  QString section;
  QString body;
  QString URL;
  QString agent;
  void *client = nullptr; // the libcurl easy handle
  long totalTimeoutMs = DefaultTotalTimeoutMs;
  QStringList lines;
};

// What the main window does once it has decided to check: sets the agent from
// fileVersion, fetches url, reads section [version] and compares. Returns -1 when no
// answer came (message left empty), else 0, 1 or 2 with its message text.
// May throw EConvertError.
int CheckVersionFile(THttp &http, const QString &url, const QString &fileVersion,
                     const QString &productVersion, QString &message);
