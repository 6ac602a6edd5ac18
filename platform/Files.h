#pragma once
#include <QString>
#include <cstdint>

// Folder of the running executable, with a trailing '/'.
QString ProgramFolder();
// True for an existing file that is not a folder.
bool FileExists(const QString &path);
// Size in bytes, or -1 when the file can't be examined.
std::int64_t FileSize(const QString &path);
// Full path of the entry in folder whose name equals name regardless of letter case
// (an exact match wins); empty when there is none.
QString FindFileNoCase(const QString &folder, const QString &name);
// The system's temporary folder, absolute, with a trailing '/'.
QString TempFolder();
// Creates a new empty file (0600) named prefix + hexadecimal number + ".TMP" in folder (the
// temporary folder when empty), exclusively (never an existing one), and returns its full
// path; empty on failure, errno then telling why.
QString CreateTempFile(const QString &prefix, const QString &folder = QString());
