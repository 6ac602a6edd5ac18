// The APE tag reader on a whole file, through the APE source as a run reads its tags.
#include "fuzz/FuzzInput.h"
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
  FUZZ_EXPECT(source.MetaParams.size() == 7);
  for (const QString &param : source.MetaParams)
    ExpectOneTaggerArgument(param);
  return 0;
}
