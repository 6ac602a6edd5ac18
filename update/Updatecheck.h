#pragma once
// The pure parts of the daily update check: version-file sections and values, version
// packing and comparison, the day number and the message texts. No window code here, so
// the main window only adds the message box.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/Environment.h"

// Raised when a version part is not a decimal integer. The check does not catch it: the
// window shows what() like any other error escaping an event handler, and goes on.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where the version file lives on the maker's web server.
inline constexpr const char *VersionFilePath = "/net/Vorlix774275/Vorlixversion.TXT";
// "https://" + host + path (path with its leading '/', query included); host may carry a port
// ("127.0.0.1:8080"), and a scheme of its own ("http://127.0.0.1:8080"), which it keeps.
QString SiteUrl(const QString &host, const QString &path);
// SiteUrl(host, VersionFilePath).
QString VersionFileUrl(const QString &host);
// "Vorlix version check " + fileVersion
QString UpdateUserAgent(const QString &fileVersion);

// Splits at CR LF, LF or CR. A final line break does not start another line.
QStringList SplitLines(const QString &text);
// The lines of section [name] (letter case ignored, header first), up to the next section
// header; empty when there is no such section.
QStringList SelectSection(const QStringList &lines, const QString &name);
// Text after the first '=' of the first line whose part before it equals name (letter case
// ignored), untrimmed; empty when no line has that name.
QString ReadValue(const QStringList &lines, const QString &name);
using TVersionParts = std::array<std::int32_t, 4>;
// The four decimal parts of a version; nothing unless there are exactly four. Throws
// EConvertError when one of four parts is not a decimal integer.
std::optional<TVersionParts> ParseVersion(const QString &text);
// Four decimal parts packed as a*2^24 + b*2^16 + c*2^8 + d in 32-bit signed arithmetic
// (a part above 255 spills into the next one); -1 unless there are exactly four parts.
// Throws EConvertError when one of four parts is not a decimal integer.
std::int32_t VersionNumber(const QString &text);
// 2 major update, 1 minor update, 0 none: the remote file version must be newer, and a
// newer remote product version as well makes it major. Versions compare part by part (not
// packed, where parts above 255 would run into each other); one without four parts is
// older than any with them. May throw EConvertError.
int CompareVersions(const QString &ownFileVersion, const QString &ownProductVersion,
                    const QString &remoteFileVersion, const QString &remoteProductVersion);
// "Major update <v> available", "Minor update <v> available", "No update available";
// empty for any other result (no answer).
QString UpdateMessage(int result, const QString &remoteFileVersion);

// Whole days from 30 December 1899 to the local date of when (1 January 2024 is 45292).
std::int64_t DayNumber(const QDateTime &when);
// DayNumber(clock()) as decimal text.
QString CurrentDayText(const TClock &clock);
// True when current is greater than stored, compared character code by character code
// (a text equal to the start of a longer one is the smaller).
bool DayIsLater(const QString &current, const QString &stored);
