#pragma once
// Fixture pieces shared by the FLAC, MP3 and APE source tests.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ApeTagBytes.h"
#include "RunProgram.h"
#include "Tone.h"
#include "platform/Environment.h"
#include "sources/Base.h"
#include "sources/TagSet.h"

// A tag as gtest shows it in a failure.
inline void PrintTo(const TTag &tag, std::ostream *os) {
  *os << tag.Name.toStdString() << '=' << ::testing::PrintToString(tag.Value.toStdString());
}

// The seven tags in the order of the TagKeys slots, as FLAC, APE and ID3v1 give them.
inline std::vector<TTag> Seven(const QString &title, const QString &artist, const QString &track,
                               const QString &album, const QString &comment, const QString &genre,
                               const QString &year) {
  return {{"Title", title},     {"Artist", artist}, {"Track", track}, {"Album", album},
          {"Comment", comment}, {"Genre", genre},   {"Year", year}};
}

// The tags after the first seven.
inline std::vector<TTag> BeyondSeven(const TTagSet &tags) {
  return tags.Entries.size() > 7 ? std::vector<TTag>(tags.Entries.begin() + 7, tags.Entries.end())
                                 : std::vector<TTag>();
}

// mutagen's APE tag (with its header) appended to file: Title=Hello, Artist=World and
// Album="A Fine Record!", 131 bytes, so that the "TAG" of its "APETAGEX" lies 128 bytes before
// the end, where an ID3v1 tag would begin. The size of the file before the tag is returned.
inline std::uintmax_t AppendMutagenApeTag(const std::string &file) {
  const std::uintmax_t before = std::filesystem::file_size(file);
  // Debian's python3, as the one on PATH may be another without the module.
  MustRun({"/usr/bin/python3", "-c",
           "import sys, mutagen.apev2 as a\n"
           "t = a.APEv2()\n"
           "t['Title'] = 'Hello'; t['Artist'] = 'World'; t['Album'] = 'A Fine Record!'\n"
           "t.save(sys.argv[1])",
           file});
  EXPECT_EQ(std::filesystem::file_size(file) - before, 131u) << "the fixture's tag size";
  return before;
}

// Every Percent a source reports, in order.
struct ProgressLog {
  std::vector<int> Values;
  void Attach(TBase &source) {
    source.OnProgress = [this, &source](TObject *) { Values.push_back(source.Percent); };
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
  const char *Name;
  QStringList Rows;
  std::vector<int> Events;
  int Percent;
};

template <class Source>
void ExpectProgress(const std::vector<ProgressCase> &cases) {
  for (const ProgressCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TEnvironment env;
    Source source{env};
    source.Percent = -1;
    ProgressLog log;
    log.Attach(source);
    Feed(source, c.Rows);
    EXPECT_EQ(log.Values, c.Events);
    EXPECT_EQ(source.Percent, c.Percent);
  }
}

// A whole decoding seen through its progress events: from 0 to 100, never falling. Figures in
// between are not asked for: the runner reads the screen at its polls, and a fast tool, or one
// that writes its figure by the clock, may show none at any of them.
inline void ExpectRisingProgress(const ProgressLog &log) {
  ASSERT_GE(log.Values.size(), 2u);
  EXPECT_EQ(log.Values.front(), 0);
  EXPECT_EQ(log.Values.back(), 100);
  for (std::size_t i = 1; i < log.Values.size(); ++i)
    EXPECT_GE(log.Values[i], log.Values[i - 1]);
  ::testing::Test::RecordProperty("progress", ::testing::PrintToString(log.Values));
}
