// The APE tag reader on a whole file, through the APE source as a run reads its tags.
#include "fuzz/FuzzInput.h"
#include "fuzz/TaggerCheck.h"
#include "sources/Ape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string name = FuzzFileName(".ape");
  const QString file = QString::fromStdString(WriteFuzzFile(name, data, size));
  static const TEnvironment env;
  TApe source(env);
  source.UseFileNameAsTitle = size % 2;
  source.SetSourceFile(file);
  FUZZ_EXPECT(source.FileName == file);
  source.ReadTags();
  // The seven always, in their order; the further items only with a value.
  const std::vector<TTag> &entries = source.Tags.Entries;
  FUZZ_EXPECT(entries.size() >= 7);
  for (std::size_t i = 0; i < entries.size(); ++i)
    FUZZ_EXPECT(i < 7 ? entries[i].Name == QLatin1String(TBase::TagNames[i])
                      : !entries[i].Value.isEmpty());
  ExpectOneArgumentPerTag(source.Tags);
  return 0;
}
