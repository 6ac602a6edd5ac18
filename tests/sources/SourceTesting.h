#pragma once
// Fixture pieces shared by the FLAC, MP3 and APE source tests.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ApeTagBytes.h"
#include "RunProgram.h"
#include "Tone.h"
#include "platform/Environment.h"
#include "sources/Base.h"

// Every Percent a source reports, in order.
struct ProgressLog {
  std::vector<int> values;
  void Attach(TBase &source) {
    source.OnProgress = [this, &source](TObject *) { values.push_back(source.Percent); };
  }
};

// An environment whose tools are looked for in folder.
struct ToolEnv : TEnvironment {
  explicit ToolEnv(const std::string &folder) { ToolFolder = QString::fromStdString(folder); }
};

// A console parser fed with rows as if the runner had just read them from the screen.
template <class Source>
void Feed(Source &source, const QStringList &rows) {
  source.Cons.Lines = rows;
  source.ReadProgress(source.Cons);
}

// One row of a progress-parser table: the rows on the screen, the Percent values raised in
// order, and Percent afterwards (-1: left as it was).
struct ProgressCase {
  const char *name;
  QStringList rows;
  std::vector<int> events;
  int percent;
};

template <class Source>
void ExpectProgress(const std::vector<ProgressCase> &cases) {
  for (const ProgressCase &c : cases) {
    SCOPED_TRACE(c.name);
    const TEnvironment env;
    Source source{env};
    source.Percent = -1;
    ProgressLog log;
    log.Attach(source);
    Feed(source, c.rows);
    EXPECT_EQ(log.values, c.events);
    EXPECT_EQ(source.Percent, c.percent);
  }
}

// A whole decoding seen through its progress events: from 0 to 100, never falling, with at
// least one figure in between while the tool ran.
inline void ExpectRisingProgress(const ProgressLog &log, const char *tool) {
  ASSERT_GE(log.values.size(), 3u);
  EXPECT_EQ(log.values.front(), 0);
  EXPECT_EQ(log.values.back(), 100);
  int between = 0;
  for (std::size_t i = 1; i < log.values.size(); ++i) {
    EXPECT_GE(log.values[i], log.values[i - 1]);
    between += log.values[i] > 0 && log.values[i] < 100;
  }
  EXPECT_GE(between, 1) << "no progress figure while " << tool << " ran";
  ::testing::Test::RecordProperty("progress", ::testing::PrintToString(log.values));
}
