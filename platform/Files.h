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
// The system's temporary folder, with a trailing '/'.
QString TempFolder();
// Creates a new empty file named prefix + hexadecimal number + ".TMP" in the temporary
// folder, exclusively (never an existing one), and returns its full path; empty on failure.
QString CreateTempFile(const QString &prefix);
