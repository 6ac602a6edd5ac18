#pragma once
// Where the job finds cue sheets: a .cue file, or the sheet a FLAC file (its CUESHEET comment
// or block) or an APE file (its tag's Cuesheet item) carries. A sheet is checked against its
// audio before any work: each file it names must be of a kind the job takes, and no index may
// lie past the end that the file's header gives.
#include <QString>
#include <optional>

#include "platform/CueSheet.h"

// The extension of a sheet file, lower-cased with its dot.
inline constexpr const char *CueSheetExt = ".cue";
bool IsCueSheetName(const QString &Path);

// The sheet of Path: a .cue file's always (with Error set when it can't be used), an audio
// file's when Embedded and the file carries one; none for any other file.
std::optional<TCueSheet> LoadCueSheet(const QString &Path, bool Embedded);
