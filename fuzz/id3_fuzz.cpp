// The ID3v2 and ID3v1 adapters on a whole file, through the MP3 source as a run reads its tags.
#include "fuzz/FuzzInput.h"
#include "fuzz/TaggerCheck.h"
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
  // The seven of either tag, or the title from the name, then the ID3v2 frames beyond them
  // that have a value.
  const std::vector<TTag> &entries = source.Tags.Entries;
  std::size_t seven = 0;
  while (seven < entries.size() && seven < 7 && entries[seven].Name != QLatin1String("Disc") &&
         entries[seven].Name != QLatin1String("AlbumArtist") &&
         entries[seven].Name != QLatin1String("Composer"))
    ++seven;
  FUZZ_EXPECT(seven == 0 || seven == 7 || (seven == 1 && source.UseFileNameAsTitle));
  FUZZ_EXPECT(seven == 0 || entries[0].Name == QLatin1String("Title"));
  for (std::size_t i = seven; i < entries.size(); ++i)
    FUZZ_EXPECT(!entries[i].Value.isEmpty());
  ExpectOneArgumentPerTag(source.Tags);
  // The ID3v1 text conversion on its own, on bytes of any kind.
  const QString text =
      Id3v1TextToUnicode(std::string_view(reinterpret_cast<const char *>(data), size));
  FUZZ_EXPECT(size == 0 || !text.isEmpty());
  return 0;
}
