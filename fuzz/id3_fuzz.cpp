// The ID3v2 and ID3v1 adapters on a whole file, through the MP3 source as a run reads its tags.
#include "fuzz/FuzzInput.h"
#include "platform/Id3v1Tag.h"
#include "sources/Mp3.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string name = FuzzFileName(".mp3");
  const QString file = QString::fromStdString(WriteFuzzFile(name, data, size));
  static const TEnvironment env;
  TMp3 source(env);
  source.UseFileNameAsTitle = size % 2;
  source.SetSourceFile(file);
  FUZZ_EXPECT(source.FileName == file);
  source.ReadTags();
  FUZZ_EXPECT(source.MetaParams.isEmpty() || source.MetaParams.size() == 7 ||
              (source.MetaParams.size() == 1 && source.UseFileNameAsTitle));
  for (const QString &param : source.MetaParams)
    ExpectOneTaggerArgument(param);
  // The ID3v1 text conversion on its own, on bytes of any kind.
  const QString text =
      Id3v1TextToUnicode(std::string_view(reinterpret_cast<const char *>(data), size));
  FUZZ_EXPECT(size == 0 || !text.isEmpty());
  return 0;
}
