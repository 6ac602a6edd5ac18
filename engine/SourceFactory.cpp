/*
 * Creates the source object for a file in one of two ways. By extension, it searches a table that
 * also supplies the list of accepted extensions; by content, it switches on the kind KindOfContent
 * reports. Both ways build through the same template and hand ownership to the caller, but only
 * the second sets FileName.
 */
#include "engine/SourceFactory.h"

#include <array>
#include <utility>

#include "sources/Ape.h"
#include "sources/AudioHeader.h"
#include "sources/Flac.h"
#include "sources/Mp3.h"
#include "sources/Wav.h"

namespace {
template <class Kind>
std::unique_ptr<TBase> Make(const TEnvironment &Env) {
  return std::make_unique<Kind>(Env);
}

using Factory = std::unique_ptr<TBase> (*)(const TEnvironment &);
// One line per kind.
const std::array<std::pair<const char *, Factory>, 5> Kinds{{
    {".ape", Make<TApe>},
    {".flac", Make<TFlac>},
    {".wav", Make<TWav>},
    {".w64", Make<TWav>},
    {".mp3", Make<TMp3>},
}};
} // namespace

const QStringList &SourceExtensions() {
  static const QStringList extensions = [] {
    QStringList list;
    for (const auto &kind : Kinds)
      list.append(QString::fromLatin1(kind.first));
    return list;
  }();
  return extensions;
}

bool IsSourceExt(const QString &Ext) { return SourceExtensions().contains(Ext); }

std::unique_ptr<TBase> NewSourceForExt(const QString &Ext, const TEnvironment &Env) {
  // Exact, case-sensitive match: ".w64" gives a TWav, ".WAV" gives null.
  for (const auto &kind : Kinds)
    if (Ext == QLatin1String(kind.first))
      return kind.second(Env);
  return nullptr;
}

std::unique_ptr<TBase> NewSourceForContent(const QString &Path, const TEnvironment &Env) {
  std::unique_ptr<TBase> source;
  // A kind needs a case here besides its line in Kinds: source would otherwise still be null when
  // FileName is set below.
  switch (KindOfContent(Path)) {
  case TSourceKind::Ape:
    source = Make<TApe>(Env);
    break;
  case TSourceKind::Flac:
    source = Make<TFlac>(Env);
    break;
  case TSourceKind::Mp3:
    source = Make<TMp3>(Env);
    break;
  case TSourceKind::Wav:
    source = Make<TWav>(Env);
    break;
  case TSourceKind::None:
    return nullptr;
  }
  // Set as it stands: the kinds' own check goes by the extension, which may say otherwise.
  source->FileName = Path;
  return source;
}
