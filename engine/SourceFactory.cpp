#include "engine/SourceFactory.h"

#include "sources/Wav.h"

TBase *NewSourceForExt(const QString &Ext) {
  // One line per kind; the APE, FLAC and MP3 kinds join here.
  if (Ext == QStringLiteral(".wav"))
    return new TWav;
  return nullptr;
}
