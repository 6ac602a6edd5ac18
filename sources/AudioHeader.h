#pragma once
// What an audio file's first bytes say: which source kind it is, whatever its name, and how
// long it is where its header tells (WAV, FLAC, APE), so that a cue sheet can be checked
// against it before anything is decoded.
#include <QString>
#include <optional>

#include "platform/CueSheet.h"
#include "sources/Base.h"

// None when the bytes are of no kind the job takes.
TSourceKind KindOfContent(const QString &Path);

// The rate and the length in sample frames; none when the header does not tell them (an MP3
// file, an old APE file) or can't be read.
std::optional<TCueAudio> HeaderLength(const QString &Path, TSourceKind Kind);
