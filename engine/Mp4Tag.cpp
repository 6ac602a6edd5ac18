// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"

#include "platform/CommandLine.h"
#include "platform/Files.h"

#include <string>
#include <vector>

namespace {

// A tag value is cut to this many bytes of UTF-8, at a character boundary. The system
// refuses to start a program with any one argument over 128 KiB, and then not one tag or
// chapter would arrive; 4 KiB is more than any title, artist or comment shown needs.
constexpr std::size_t TagValueLimit = 4096;

QString LimitedMetaParam(const QString &param) {
  const std::vector<std::string> args = SplitCommandLine(param.toStdString());
  const std::size_t equals = args.size() == 1 ? args[0].find('=') : std::string::npos;
  if (equals == std::string::npos || args[0].size() - equals - 1 <= TagValueLimit)
    return param;
  std::size_t cut = equals + 1 + TagValueLimit;
  while (cut > equals + 1 && (static_cast<unsigned char>(args[0][cut]) & 0xC0) == 0x80)
    --cut; // not inside a character
  return QString::fromStdString(args[0].substr(0, equals + 1)) +
         QuotedArgument(QString::fromStdString(args[0].substr(equals + 1, cut - equals - 1)));
}

} // namespace

void TMP4::DoTag() {
  const bool ran = StartTag();
  if (ran)
    runner_->Complete();
  TagEnded(ran);
}

bool TMP4::StartTag() {
  TaggerCommand =
      QuoteText(env_.ToolPath(QStringLiteral("neroAacTag.exe"))) + u' ' + QuoteText(OutputName);
  int chapter = 0;
  for (TBase *source : std::as_const(Decoded)) {
    TaggerCommand += QStringLiteral(" -chapter:") + QString::number(++chapter);
    for (const QString &param : std::as_const(source->MetaParams))
      TaggerCommand += u' ' + LimitedMetaParam(param);
  }
  runner_->OnRead = [this](TObject *sender) { TaggerRead(sender); };
  // The runner hears of a stop only through RequestAbort, which may come before the start.
  runner_->Abort = Abort;
  Raise(OnTagStart, this);
  return runner_->Start(QStringLiteral("tagging..."), TaggerCommand, false, QStringLiteral("0"));
}

void TMP4::TagEnded(bool Ran) {
  tagged_ = Ran && runner_->ExitCode == 0;
  // Decided before OnTagged, so that its handlers can tell a saved file from a stopped one.
  if (Abort)
    RemoveOutput(); // the user asked for no output; an untagged file is not what was asked for
  else if (FileExists(OutputName))
    (tagged_ ? Result.SavedFiles : Result.UntaggedFiles).append(OutputName);
  Raise(OnTagged, this);
}

void TMP4::TaggerRead(TObject *) { Raise(OnTagProgress, this); }
