// The first bytes of an audio file as a cue sheet's image: its kind by content, and the
// length its header tells.
#include "fuzz/FuzzInput.h"
#include "sources/AudioHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string name = FuzzFileName(".img");
  const QString file = QString::fromStdString(WriteFuzzFile(name, data, size));
  const TSourceKind kind = KindOfContent(file);
  for (const TSourceKind asked :
       {TSourceKind::Ape, TSourceKind::Flac, TSourceKind::Mp3, TSourceKind::Wav}) {
    const std::optional<TCueAudio> length = HeaderLength(file, asked);
    FUZZ_EXPECT(!length || (length->SampleRate > 0 && length->Samples >= 0));
    FUZZ_EXPECT(!length || asked != TSourceKind::Wav || kind == TSourceKind::Wav);
  }
  return 0;
}
