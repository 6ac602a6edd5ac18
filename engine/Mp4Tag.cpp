// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"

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
  // Once started the tagger runs to its end; a stop request left from an aborted encoder
  // must not cut it short.
  Cons.Abort = false;
  Raise(OnTagStart, this);
  const bool ran =
      Cons.Run(QStringLiteral("tagging..."), TaggerCommand, false, QStringLiteral("0"));
  TagFailed = !ran || Cons.ExitCode != 0;
  Raise(OnTagged, this);
}

void TMP4::TaggerRead(TObject *) { Raise(OnTagProgress, this); }
