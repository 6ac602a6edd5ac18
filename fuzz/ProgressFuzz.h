#pragma once
// A decoding source's console parser fed arbitrary rows: the parser must keep its contract,
// whatever a tool (or anything else on the terminal) printed.
#include "fuzz/FuzzInput.h"
#include "platform/Environment.h"
#include "platform/Event.h"

#include <vector>

template <class TSource>
int FuzzProgressRows(const std::uint8_t *data, std::size_t size) {
  static const TEnvironment env;
  TSource source(env);
  // The first byte sets the abort request and the runner's stale one; the rest are the rows.
  const std::uint8_t flags = size ? data[0] : 0;
  source.Abort = flags & 1;
  source.Cons.Abort = flags & 2;
  source.Cons.Lines = size ? FuzzLines(data + 1, size - 1) : QStringList();
  std::vector<int> raised;
  source.OnProgress = [&](TObject *sender) {
    FUZZ_EXPECT(sender == &source);
    raised.push_back(source.Percent);
  };
  source.ReadProgress(source.Cons);
  // The abort request always reaches the runner; each event reports a new highest figure.
  FUZZ_EXPECT(source.Cons.Abort == source.Abort);
  for (std::size_t i = 0; i < raised.size(); ++i)
    FUZZ_EXPECT(raised[i] > (i ? raised[i - 1] : 0));
  return 0;
}
