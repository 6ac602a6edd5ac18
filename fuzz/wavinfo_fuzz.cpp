// The WAV header reader on a whole file, as a source check and the duration read it.
#include "fuzz/FuzzInput.h"
#include "sources/Wav.h"
#include "sources/Wavinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string name = FuzzFileName(".wav");
  const QString file = QString::fromStdString(WriteFuzzFile(name, data, size));
  TWavInfo info;
  info.SetFileName(file);
  const std::int32_t duration = info.GetDuration();
  FUZZ_EXPECT(info.IsValid() || duration == -1);
  FUZZ_EXPECT(duration >= -1);
  (void)info.GetSampleRate();

  static const TEnvironment env;
  TWav source(env);
  source.SetSourceFile(file);
  (void)source.CheckSource();
  source.TempWavName = file;
  FUZZ_EXPECT(source.GetDuration() == duration);
  source.TempWavName.clear(); // the file is the fuzzer's, not a decoding to delete
  return 0;
}
