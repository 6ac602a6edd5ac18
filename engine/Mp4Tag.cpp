// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"

#include "engine/TagArguments.h"
#include "platform/Files.h"

#include <vector>

void TMP4::DoTag() {
  const bool ran = StartTag();
  if (ran)
    runner_->Complete();
  TagEnded(ran);
}

bool TMP4::StartTag() {
  std::vector<TChapterTags> chapters;
  for (const TBase *source : std::as_const(Decoded))
    chapters.push_back({source->FileName, &source->Tags});
  const TTaggerArguments arguments = TaggerArguments(
      env_.ToolPath(QStringLiteral("neroAacTag.exe")), OutputName, chapters, ArgumentRoom());
  for (const QString &note : arguments.CutNotes)
    Result.TagNotes.push_back({OutputName, note});
  TaggerCommand = arguments.CommandLine;
  runner_->OnRead = [this](TObject *sender) { TaggerRead(sender); };
  // The runner hears of a stop only through RequestAbort, which may come before the start.
  runner_->Abort = Abort;
  Raise(OnTagStart, this);
  return runner_->Start(QStringLiteral("tagging..."), TaggerCommand, false, QStringLiteral("0"));
}

void TMP4::TagEnded(bool Ran) {
  tagged_ = Ran && runner_->ExitCode == 0;
  // The tagger's warnings (a cover it could not read) cost nothing else, but the user hears them.
  for (const QString &row : std::as_const(runner_->Lines))
    if (row.startsWith(QStringLiteral("Warning: ")))
      Result.TagNotes.push_back({OutputName, row});
  // Decided before OnTagged, so that its handlers can tell a saved file from a stopped one.
  if (Abort)
    RemoveOutput(); // the user asked for no output; an untagged file is not what was asked for
  else if (FileExists(OutputName))
    (tagged_ ? Result.SavedFiles : Result.UntaggedFiles).append(OutputName);
  Raise(OnTagged, this);
}

void TMP4::TaggerRead(TObject *) { Raise(OnTagProgress, this); }
