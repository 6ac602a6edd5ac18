#pragma once
// Which source kind serves which file extension: the one list of the extensions the job
// accepts.
#include <QString>
#include <QStringList>
#include <memory>

#include "sources/Base.h"

// The accepted extensions, lower-cased with their dot (".wav"), one per source kind.
const QStringList &SourceExtensions();
bool IsSourceExt(const QString &Ext);
// A new source for a lower-cased extension with its dot; null for any other.
std::unique_ptr<TBase> NewSourceForExt(const QString &Ext, const TEnvironment &Env);
// A new source for the file at Path as its content says (a FLAC file named .wav is FLAC),
// FileName set; null when it is of no kind the job takes.
std::unique_ptr<TBase> NewSourceForContent(const QString &Path, const TEnvironment &Env);
