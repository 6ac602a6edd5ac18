// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"
#include "engine/Mp4Lane.h"

#include "engine/MeasuredLoudness.h"
#include "engine/TagArguments.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

bool TMP4::StartTag(TLane &Lane) {
  Lane.State = TLane::TState::Tagging;
  std::vector<TChapterTags> chapters;
  std::vector<const TTagSet *> sets;
  for (const TBase *source : std::as_const(Lane.Decoded)) {
    chapters.push_back({source->FileName, &source->Tags});
    sets.push_back(&source->Tags);
  }
  // The user's tags for the whole file win over what was measured.
  TTagSet fileTags = FileTags;
  for (const TTag &tag : MeasuredLoudness(Lane.EncoderRows, sets).Entries)
    if (std::none_of(fileTags.Entries.begin(), fileTags.Entries.end(),
                     [&](const TTag &given) { return given.Name == tag.Name; }))
      fileTags.Entries.push_back(tag);
  const TTaggerArguments arguments =
      TaggerArguments(env_.ToolPath(QStringLiteral("neroAacTag.exe")), Lane.WorkName, chapters,
                      ArgumentRoom(), &fileTags);
  for (const QString &note : arguments.CutNotes)
    Result.TagNotes.push_back({Lane.OutputName, note});
  Lane.TaggerCommand = arguments.CommandLine;
  Lane.Runner.OnRead = [this, &Lane](TObject *) { TaggerRead(Lane); };
  Publish(Lane);
  Raise(OnTagStart, this);
  return Lane.Runner.Start(QStringLiteral("tagging..."), Lane.TaggerCommand, false,
                           QStringLiteral("0"));
}

void TMP4::TagEnded(TLane &Lane, bool Ran) {
  Lane.Tagged = Ran && Lane.Runner.ExitCode == 0;
  // The tagger's warnings (a cover it could not read) cost nothing else, but the user hears them.
  for (const QString &row : std::as_const(Lane.Runner.Lines))
    if (row.startsWith(QStringLiteral("Warning: ")))
      Result.TagNotes.push_back({Lane.OutputName, row});
  // The tagger replaced the file: the lock is taken again on the new one.
  Lane.WorkLock.Lock(Lane.WorkName);
  // Decided before OnTagged, so that its handlers can tell a saved file from a stopped one. A
  // file that failed its tagging still takes its name, as the encoder made it, said untagged;
  // but it never replaces an old file, which stays unless the new one is whole.
  if (Abort || (Replace && !Lane.Tagged)) // an untagged file is not what was asked for
    RemoveOutput(Lane.WorkName);
  else if (FileExists(Lane.WorkName)) {
    if (GiveName(Lane)) {
      (Lane.Tagged ? Result.SavedFiles : Result.UntaggedFiles).append(Lane.OutputName);
    } else {
      Result.Fail(TRunOutcome::TaggingFailed,
                  QStringList{QStringLiteral("The MP4 file could not be given its name: %1:")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))),
                              Lane.OutputName});
      Lane.Tagged = false;
    }
  }
  Publish(Lane);
  Raise(OnTagged, this);
}

void TMP4::TaggerRead(TLane &Lane) {
  Publish(Lane);
  Raise(OnTagProgress, this);
}
