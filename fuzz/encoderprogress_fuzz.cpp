// The job's reader of the encoder's seconds row ("Processed 15 seconds..."), on arbitrary
// rows and any total playing time.
#include "engine/EncoderRows.h"
#include "fuzz/FuzzInput.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // First four bytes: the total seconds; the rest: the rows.
  if (size < 4)
    return 0;
  std::int32_t total;
  std::memcpy(&total, data, sizeof total);
  const QStringList rows = FuzzLines(data + 4, size - 4);
  const std::optional<std::int32_t> percent = EncoderPercent(rows, total);
  FUZZ_EXPECT(!percent || (*percent >= 0 && *percent <= 100));
  FUZZ_EXPECT(!percent || (total > 0 && rows.size() > 5));
  // The row's words put back together hold no more than the row.
  if (!rows.isEmpty())
    FUZZ_EXPECT(SplitWords(rows.last()).join(QString()).size() <= rows.last().size());
  return 0;
}
