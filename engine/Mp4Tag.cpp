// The job's tagging step: one chapter per decoded source, each with its source's tags.
#include "engine/Mp4.h"
#include "engine/Mp4Lane.h"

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

bool TMP4::StartTag(TLane &Lane) {
  Lane.State = TLane::TState::Tagging;
  // One piece of the command line for each argument, so that only a cut value is quoted anew.
  QStringList pieces = {QuoteText(env_.ToolPath(QStringLiteral("neroAacTag.exe"))),
                        QuoteText(Lane.OutputName)};
  std::vector<const TBase *> owners(2, nullptr);
  int chapter = 0;
  for (const TBase *source : std::as_const(Lane.Decoded)) {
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
    Result.TagNotes.push_back({Lane.OutputName, CutNote(arg, cut, owners[cut.Argument]->FileName)});
  }
  Lane.TaggerCommand = pieces.join(u' ');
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
  // Decided before OnTagged, so that its handlers can tell a saved file from a stopped one.
  if (Abort) // the user asked for no output; an untagged file is not what was asked for
    RemoveOutput(Lane.OutputName);
  else if (FileExists(Lane.OutputName))
    (Lane.Tagged ? Result.SavedFiles : Result.UntaggedFiles).append(Lane.OutputName);
  Publish(Lane);
  Raise(OnTagged, this);
}

void TMP4::TaggerRead(TLane &Lane) {
  Publish(Lane);
  Raise(OnTagProgress, this);
}
