// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"

#include "engine/TagArguments.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"

#include <string>
#include <vector>

namespace {

// "The Title of a.flac (1048576 bytes) was cut to 131058 bytes ..."
QString CutNote(const std::string &Arg, const TCutValue &Cut, const QString &Source) {
  const std::size_t equals = Arg.find('=');
  return QStringLiteral(
             "The %1 of %2 (%3 bytes) was cut to %4 bytes to fit the tagger's "
             "command line.")
      .arg(QString::fromStdString(Arg.substr(6, equals - 6)),
           Source.mid(Source.lastIndexOf(u'/') + 1))
      .arg(Cut.From)
      .arg(Cut.To);
}

} // namespace

void TMP4::DoTag() {
  const bool ran = StartTag();
  if (ran)
    runner_->Complete();
  TagEnded(ran);
}

bool TMP4::StartTag() {
  // One piece of the command line for each argument, so that only a cut value is quoted anew.
  QStringList pieces = {QuoteText(env_.ToolPath(QStringLiteral("neroAacTag.exe"))),
                        QuoteText(OutputName)};
  std::vector<const TBase *> owners(2, nullptr);
  int chapter = 0;
  for (const TBase *source : std::as_const(Decoded)) {
    pieces.append(QStringLiteral("-chapter:") + QString::number(++chapter));
    pieces.append(source->MetaParams);
    owners.resize(pieces.size(), source);
  }
  std::vector<std::string> args;
  for (const QString &piece : std::as_const(pieces)) {
    const std::vector<std::string> split = SplitCommandLine(piece.toStdString());
    args.push_back(split.size() == 1 ? split.front() : std::string());
  }
  for (const TCutValue &cut : FitArguments(args, ArgumentRoom())) {
    const std::string &arg = args[cut.Argument];
    const std::size_t equals = arg.find('=');
    pieces[qsizetype(cut.Argument)] =
        QString::fromStdString(arg.substr(0, equals + 1)) +
        QuotedArgument(QString::fromStdString(arg.substr(equals + 1)));
    Result.TagNotes.push_back({OutputName, CutNote(arg, cut, owners[cut.Argument]->FileName)});
  }
  TaggerCommand = pieces.join(u' ');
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
