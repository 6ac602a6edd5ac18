#pragma once
// A source's tags for the tagger: named values, in the order the tagger gets them, and the
// cover picture. The values are the file's own, unquoted; only the job's tagging step
// (engine/TagArguments) turns them into the tagger's arguments.
#include <QString>
#include <QStringList>
#include <vector>

// One tag: the tagger's name for it (Title, Artist, Track, ...) and its value as read.
struct TTag {
  QString Name;
  QString Value;
  bool operator==(const TTag &) const = default;
};

struct TTagSet {
  std::vector<TTag> Entries;
  // The picture file the tagger sets as the cover; empty for none. The source made it and
  // removes it with its temporary WAV.
  QString Cover;

  void Add(const QString &Name, const QString &Value) { Entries.push_back({Name, Value}); }
  // What the user is shown: Name="value" for each entry, then Cover="file" for a cover, the
  // values quoted as a command line carries them (so an empty one shows too).
  QStringList Lines() const;
};
