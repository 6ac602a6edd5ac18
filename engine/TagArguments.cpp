#include "engine/TagArguments.h"

#include <algorithm>
#include <unistd.h>

#include "platform/CommandLine.h"
#include "platform/Text.h"

extern char **environ;

namespace {

// The runner's locale and terminal variables, the program's path and the system's own bits.
constexpr std::size_t Margin = 32 * 1024;
// The kernel's own cap whatever the stack limit: three quarters of 8 MiB.
constexpr std::size_t SystemCap = 6 * 1024 * 1024;

std::size_t Counted(std::size_t length) { return length + 1 + sizeof(char *); }

// Where the value of a -meta: argument starts; npos for any other argument.
std::size_t ValueStart(const std::string &arg) {
  if (arg.rfind("-meta:", 0) != 0)
    return std::string::npos;
  const std::size_t equals = arg.find('=');
  return equals == std::string::npos ? equals : equals + 1;
}

// Cuts the value starting at Start to at most Length bytes, not inside a character.
void CutValue(std::string &arg, std::size_t start, std::size_t length) {
  std::size_t end = start + length;
  if (end >= arg.size())
    return;
  while (end > start && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80)
    --end;
  arg.resize(end);
}

// "The Title of a.flac (1048576 bytes) was cut to 131058 bytes ..."
QString CutNote(const std::string &arg, const TCutValue &cut, const QString &source) {
  const std::size_t equals = arg.find('=');
  return QStringLiteral(
             "The %1 of %2 (%3 bytes) was cut to %4 bytes to fit the tagger's "
             "command line.")
      .arg(QString::fromStdString(arg.substr(6, equals - 6)),
           source.mid(source.lastIndexOf(u'/') + 1))
      .arg(cut.From)
      .arg(cut.To);
}

} // namespace

TTaggerArguments TaggerArguments(const QString &Tagger, const QString &Output,
                                 const std::vector<TChapterTags> &Chapters, std::size_t Room,
                                 const TTagSet *FileTags) {
  // The arguments as the tagger gets them, and of each where its value starts (npos: it has
  // none) and whose tags it holds.
  std::vector<std::string> args = {UnicodeToAnsi(Tagger), UnicodeToAnsi(Output)};
  std::vector<std::size_t> valueStarts(args.size(), std::string::npos);
  std::vector<const QString *> sources(args.size(), nullptr);
  const auto add = [&](const std::string &name, const QString *value, const QString &source) {
    args.push_back(value ? name + AnsiArgument(*value) : name);
    valueStarts.push_back(value ? name.size() : std::string::npos);
    sources.push_back(&source);
  };
  const QString wholeFile = Output;
  const auto addTags = [&](const TTagSet &tags, const QString &source) {
    for (const TTag &tag : tags.Entries)
      add("-meta:" + UnicodeToAnsi(tag.Name) + '=', &tag.Value, source);
    if (!tags.Cover.isEmpty())
      add("-cover:", &tags.Cover, source);
  };
  if (FileTags)
    addTags(*FileTags, wholeFile);
  for (std::size_t n = 0; n < Chapters.size(); ++n) {
    const TChapterTags &chapter = Chapters[n];
    add("-chapter:" + std::to_string(n + 1), nullptr, chapter.Source);
    addTags(*chapter.Tags, chapter.Source);
  }
  TTaggerArguments result;
  for (const TCutValue &cut : FitArguments(args, Room))
    result.CutNotes.append(CutNote(args[cut.Argument], cut, *sources[cut.Argument]));
  // The tagger and the output file quoted whole; of a tag its value (however it was cut).
  QStringList pieces = {QuotedArgument(Tagger), QuotedArgument(Output)};
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    pieces.append(valueStarts[i] == std::string::npos
                      ? AnsiToUnicode(arg)
                      : AnsiToUnicode(arg.substr(0, valueStarts[i])) +
                            QuotedArgument(AnsiToUnicode(arg.substr(valueStarts[i]))));
  }
  result.CommandLine = pieces.join(u' ');
  return result;
}

std::size_t ArgumentRoom() {
  const long limit = sysconf(_SC_ARG_MAX);
  std::size_t room = limit > 0 ? std::min<std::size_t>(limit, SystemCap) : 128 * 1024;
  std::size_t environment = sizeof(char *); // the closing null pointer
  for (char **entry = environ; entry && *entry; ++entry)
    environment += Counted(std::char_traits<char>::length(*entry));
  environment += Margin;
  return room > environment ? room - environment : 0;
}

std::vector<TCutValue> FitArguments(std::vector<std::string> &Args, std::size_t Room) {
  std::vector<TCutValue> cuts;
  std::vector<std::size_t> starts(Args.size());
  std::size_t total = sizeof(char *);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    starts[i] = ValueStart(Args[i]);
    if (starts[i] != std::string::npos) {
      const std::size_t before = Args[i].size() - starts[i];
      if (Args[i].size() > MaxArgumentBytes)
        CutValue(Args[i], starts[i], MaxArgumentBytes - starts[i]);
      if (Args[i].size() - starts[i] != before)
        cuts.push_back({i, before, Args[i].size() - starts[i]});
      longest = std::max(longest, Args[i].size() - starts[i]);
    }
    total += Counted(Args[i].size());
  }
  if (total <= Room)
    return cuts;
  // Bytes given back when every value is cut to Length.
  const auto saved = [&](std::size_t length) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < Args.size(); ++i)
      if (starts[i] != std::string::npos && Args[i].size() - starts[i] > length)
        bytes += Args[i].size() - starts[i] - length;
    return bytes;
  };
  const std::size_t excess = total - Room;
  if (saved(0) < excess)
    return cuts;
  // The longest length that still fits: the shorter values stay whole.
  std::size_t low = 0, high = longest;
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (saved(mid) >= excess)
      low = mid;
    else
      high = mid - 1;
  }
  for (std::size_t i = 0; i < Args.size(); ++i) {
    if (starts[i] == std::string::npos || Args[i].size() - starts[i] <= low)
      continue;
    const auto earlier = std::find_if(cuts.begin(), cuts.end(),
                                      [i](const TCutValue &cut) { return cut.Argument == i; });
    const std::size_t before = earlier != cuts.end() ? earlier->From : Args[i].size() - starts[i];
    CutValue(Args[i], starts[i], low);
    if (earlier != cuts.end())
      earlier->To = Args[i].size() - starts[i];
    else
      cuts.push_back({i, before, Args[i].size() - starts[i]});
  }
  std::sort(cuts.begin(), cuts.end(),
            [](const TCutValue &a, const TCutValue &b) { return a.Argument < b.Argument; });
  return cuts;
}
