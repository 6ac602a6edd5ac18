#include "engine/SourceFactory.h"

#include "sources/Ape.h"
#include "sources/Flac.h"
#include "sources/Mp3.h"
#include "sources/Wav.h"

TBase *NewSourceForExt(const QString &Ext, const TEnvironment &Env) {
  // One line per kind.
  if (Ext == QStringLiteral(".wav"))
    return new TWav(Env);
  if (Ext == QStringLiteral(".ape"))
    return new TApe(Env);
  if (Ext == QStringLiteral(".flac"))
    return new TFlac(Env);
  if (Ext == QStringLiteral(".mp3"))
    return new TMp3(Env);
  return nullptr;
}
