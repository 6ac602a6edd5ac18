#pragma once
// What a tag reader's result gives the tagger, whatever the values hold: every tag exactly one
// argument of its own, its name and its value as a command line carries it; a tag must never
// add or change an argument.
#include "engine/TagArguments.h"
#include "fuzz/FuzzInput.h"
#include "platform/CommandLine.h"
#include "platform/Text.h"

#include <string>
#include <vector>

inline void ExpectOneArgumentPerTag(const TTagSet &tags) {
  // Room for everything: a fuzz input is far smaller.
  const TTaggerArguments built = TaggerArguments(QStringLiteral("tagger"), QStringLiteral("o.m4a"),
                                                 {{QStringLiteral("in"), &tags}}, 64 << 20);
  FUZZ_EXPECT(built.CutNotes.isEmpty());
  const std::vector<std::string> args = SplitCommandLine(UnicodeToAnsi(built.CommandLine));
  FUZZ_EXPECT(args.size() == 3 + tags.Entries.size() + (tags.Cover.isEmpty() ? 0 : 1));
  for (std::size_t i = 0; i < tags.Entries.size(); ++i)
    FUZZ_EXPECT(args[3 + i] == "-meta:" + tags.Entries[i].Name.toStdString() + '=' +
                                   AnsiArgument(tags.Entries[i].Value));
}
