// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"

#include "platform/Files.h"

void TMP4::DoTag() {
  TaggerCommand =
      QuoteText(env_.ToolPath(QStringLiteral("neroAacTag.exe"))) + u' ' + QuoteText(OutputName);
  int chapter = 0;
  for (TBase *source : std::as_const(Decoded)) {
    TaggerCommand += QStringLiteral(" -chapter:") + QString::number(++chapter);
    for (const QString &param : std::as_const(source->MetaParams))
      TaggerCommand += u' ' + param;
  }
  Cons.OnRead = [this](TObject *sender) { TaggerRead(sender); };
  // The runner hears of a stop only through RequestAbort, which may come before the start.
  Cons.Abort = Abort;
  Raise(OnTagStart, this);
  const bool ran =
      Cons.Run(QStringLiteral("tagging..."), TaggerCommand, false, QStringLiteral("0"));
  tagged_ = ran && Cons.ExitCode == 0;
  // Decided before OnTagged, so that its handlers can tell a saved file from a stopped one.
  if (Abort)
    RemoveOutput(); // the user asked for no output; an untagged file is not what was asked for
  else if (FileExists(OutputName))
    (tagged_ ? Result.SavedFiles : Result.UntaggedFiles).append(OutputName);
  Raise(OnTagged, this);
}

void TMP4::TaggerRead(TObject *) { Raise(OnTagProgress, this); }
