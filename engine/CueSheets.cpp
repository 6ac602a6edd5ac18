#include "engine/CueSheets.h"

#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <vector>

#include "engine/SourceFactory.h"
#include "sources/Ape.h"
#include "sources/AudioHeader.h"

namespace {

// The Cuesheet item of an APE file's tag; empty when it has none.
QString ApeSheetText(const QString &Path) {
  const QByteArray name = QFile::encodeName(Path);
  std::ifstream first(name.constData(), std::ios::binary);
  std::ifstream second(name.constData(), std::ios::binary);
  TApeTagReader reader;
  TApeTagReader::TValues values;
  reader.ReadTags(first, second, TApeTagReader::TKeys{}, values);
  return reader.CueSheet;
}

// The sheet with Error set when a file it names is of no kind the job takes, or an index lies
// past the end its header gives; a length no header gives is checked once decoded.
TCueSheet Checked(TCueSheet Sheet) {
  if (!Sheet.IsValid())
    return Sheet;
  std::vector<TCueAudio> audio;
  bool known = true;
  for (const QString &file : std::as_const(Sheet.Files)) {
    const TSourceKind kind = KindOfContent(file);
    if (kind == TSourceKind::None) {
      Sheet.Error = QStringLiteral("%1: %2 is not a WAV/FLAC/MP3/APE file")
                        .arg(Sheet.Where, QFileInfo(file).fileName());
      return Sheet;
    }
    const std::optional<TCueAudio> length = HeaderLength(file, kind);
    known = known && length.has_value();
    audio.push_back(length.value_or(TCueAudio{}));
  }
  if (known)
    if (const TCueCut cut = Sheet.Cut(audio); !cut.Error.isEmpty())
      Sheet.Error = cut.Error;
  return Sheet;
}

} // namespace

bool IsCueSheetName(const QString &Path) {
  return TBase::LowerExt(Path) == QLatin1String(CueSheetExt);
}

std::optional<TCueSheet> LoadCueSheet(const QString &Path, bool Embedded) {
  if (IsCueSheetName(Path))
    return Checked(TCueSheet::FromFile(Path, SourceExtensions()));
  if (!Embedded)
    return std::nullopt;
  switch (KindOfContent(Path)) {
  case TSourceKind::Flac:
    if (std::optional<TCueSheet> sheet = TCueSheet::FromFlac(Path))
      return Checked(std::move(*sheet));
    return std::nullopt;
  case TSourceKind::Ape:
    if (const QString text = ApeSheetText(Path); !text.trimmed().isEmpty())
      return Checked(TCueSheet::FromEmbedded(text, Path));
    return std::nullopt;
  default:
    return std::nullopt;
  }
}
