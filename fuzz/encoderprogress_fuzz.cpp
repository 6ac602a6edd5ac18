// The job's parser for the encoder's seconds row ("Processed 15 seconds..."), on arbitrary
// rows and any total playing time.
#include "engine/Mp4.h"
#include "fuzz/FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // First byte: abort request; next four: the total seconds; the rest: the rows.
  if (size < 5)
    return 0;
  static const TEnvironment env;
  TMP4 job(env);
  job.Abort = data[0] & 1;
  std::int32_t total;
  std::memcpy(&total, data + 1, sizeof total);
  job.TotalSeconds = total;
  job.Cons.Lines = FuzzLines(data + 5, size - 5);
  int raised = 0;
  job.OnProgress = [&](TObject *sender) {
    FUZZ_EXPECT(sender == &job);
    FUZZ_EXPECT(job.Percent >= 0 && job.Percent <= 100);
    ++raised;
  };
  job.EncoderRead(&job.Cons);
  FUZZ_EXPECT(job.Cons.Abort == job.Abort);
  FUZZ_EXPECT(raised <= 1);
  FUZZ_EXPECT(raised == 0 || total > 0);
  return 0;
}
