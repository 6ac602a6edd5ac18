#include "engine/SourceFactory.h"

#include "sources/Ape.h"
#include "sources/Flac.h"
#include "sources/Mp3.h"
#include "sources/Wav.h"

TBase *NewSourceForExt(const QString &Ext) {
  // One line per kind.
  if (Ext == QStringLiteral(".wav"))
    return new TWav;
  if (Ext == QStringLiteral(".ape"))
    return new TApe;
  if (Ext == QStringLiteral(".flac"))
    return new TFlac;
  if (Ext == QStringLiteral(".mp3"))
    return new TMp3;
  return nullptr;
}
