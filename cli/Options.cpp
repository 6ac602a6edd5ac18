#include "cli/Options.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "engine/Rates.h"
#include "engine/SourceFactory.h"
#include "sources/Base.h"

namespace {
bool IsDigits(const QString &Text) {
  return !Text.isEmpty() &&
         std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool IsOutputExt(const QString &Ext) {
  return Ext == QStringLiteral(".mp4") || Ext == QStringLiteral(".m4a") ||
         Ext == QStringLiteral(".m4r") || Ext == QStringLiteral(".m4b");
}

QString InvalidNote(int Count) {
  return QString::number(Count) + QStringLiteral(" invalid extension(s) found.");
}

// The accepted files that lie directly in Folder, as a dropped folder adds them; in name
// order, since the file system's own order is arbitrary here.
void AddFolder(const QString &Folder, TCliOptions &Options) {
  QDir dir(Folder);
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  int invalid = 0;
  for (const QString &name : names) {
    const QString full = (Folder.endsWith(u'/') ? Folder : Folder + u'/') + name;
    if (IsSourceExt(TBase::LowerExt(full)))
      Options.Files.append(full);
    else
      ++invalid;
  }
  if (invalid > 0)
    Options.Warnings.append(Folder + QStringLiteral(": ") + InvalidNote(invalid));
}

// Walks the arguments once, keeping what the checks after the walk need.
class TArgReader {
public:
  TArgReader(const QStringList &Args, TCliOptions &Options, QString &Error)
      : args_(Args), options_(Options), error_(Error) {}

  bool ReadAll() {
    for (i_ = 0; i_ < args_.size(); ++i_)
      if (!ReadOne(args_[i_]))
        return false;
    return true;
  }

  int RateOptions = 0;
  int Loose = 0; // named files with an extension no source kind takes

private:
  bool ReadOne(const QString &Arg) {
    if (noMoreOptions_ || !Arg.startsWith(u'-') || Arg == QStringLiteral("-")) {
      AddSource(Arg);
      return true;
    }
    if (Arg == QStringLiteral("--"))
      noMoreOptions_ = true;
    else if (Arg == QStringLiteral("--help") || Arg == QStringLiteral("-h"))
      options_.Help = true;
    else if (Arg == QStringLiteral("--separate"))
      options_.Mode = 1;
    else if (Arg == QStringLiteral("--verify"))
      options_.VerifyOnly = true;
    else if (Arg == QStringLiteral("--no-title-from-name"))
      options_.TitleFromName = false;
    else if (Arg == QStringLiteral("-o"))
      return ReadOutput();
    else if (Arg == QStringLiteral("--cbr"))
      return ReadConstantBitrate();
    else if (Arg == QStringLiteral("--br"))
      return ReadTargetBitrate();
    else if (Arg == QStringLiteral("--quality"))
      return ReadQuality();
    else if (Arg == QStringLiteral("--type"))
      return ReadType();
    else
      return Fail(QStringLiteral("Unknown option: ") + Arg);
    return true;
  }

  void AddSource(const QString &Arg) {
    const QFileInfo info(Arg);
    if (info.isDir())
      AddFolder(info.absoluteFilePath(), options_);
    else if (IsSourceExt(TBase::LowerExt(Arg)))
      options_.Files.append(info.absoluteFilePath());
    else
      ++Loose;
  }

  // The argument after the option; false with the error when there is none.
  bool Value(QString &Out) {
    if (i_ + 1 >= args_.size())
      return Fail(args_[i_] + QStringLiteral(" needs a value."));
    Out = args_[++i_];
    return true;
  }

  bool Fail(const QString &Why) {
    error_ = Why;
    return false;
  }

  bool ReadOutput() {
    if (!Value(options_.Output))
      return false;
    return !options_.Output.isEmpty() || Fail(QStringLiteral("-o needs a path."));
  }

  bool ReadConstantBitrate() {
    QString v;
    if (!Value(v))
      return false;
    if (!ConstantBitrateTexts().contains(v))
      return Fail(QStringLiteral("--cbr takes one of ") +
                  ConstantBitrateTexts().join(QStringLiteral(", ")) + u'.');
    return SetRate(ConstantBitrateOptions(v));
  }

  bool ReadTargetBitrate() {
    QString v;
    if (!Value(v))
      return false;
    if (!IsDigits(v) || v.size() > 3 || v.toInt() < MinTargetBitrate ||
        v.toInt() > MaxTargetBitrate)
      return Fail(QStringLiteral("--br takes a bitrate from %1 to %2.")
                      .arg(MinTargetBitrate)
                      .arg(MaxTargetBitrate));
    return SetRate(TargetBitrateOptions(QString::number(v.toInt())));
  }

  bool ReadQuality() {
    QString v;
    if (!Value(v))
      return false;
    if (!IsDigits(v) || v.size() > MaxQualityDigits)
      return Fail(QStringLiteral("--quality takes one or two digits, 0 to 99."));
    return SetRate(QualityOptions(v));
  }

  bool SetRate(const QString &EncoderOptions) {
    options_.EncoderOptions = EncoderOptions;
    ++RateOptions;
    return true;
  }

  bool ReadType() {
    QString v;
    if (!Value(v))
      return false;
    if (!IsOutputExt(u'.' + v))
      return Fail(QStringLiteral("--type takes mp4, m4a, m4r or m4b."));
    options_.OutputExt = u'.' + v;
    return true;
  }

  const QStringList &args_;
  TCliOptions &options_;
  QString &error_;
  qsizetype i_ = 0;
  bool noMoreOptions_ = false;
};

// Without --type a combined run takes the type of its -o name when it has a known one.
void SettleOutputExt(TCliOptions &Options) {
  if (!Options.OutputExt.isEmpty())
    return;
  const QString ext = Options.Mode == 0 ? TBase::LowerExt(Options.Output) : QString();
  Options.OutputExt = IsOutputExt(ext) ? ext : QStringLiteral(".mp4");
}

// -o must name a folder that exists (separate) or a file in one (combined).
bool CheckOutput(const TCliOptions &Options, QString &Error) {
  if (Options.Output.isEmpty())
    return true;
  const QFileInfo out(Options.Output);
  if (Options.Mode == 1 && !out.isDir()) {
    Error = QStringLiteral("The output folder does not exist: ") + Options.Output;
    return false;
  }
  if (Options.Mode == 0 && out.isDir()) {
    Error = QStringLiteral("-o names a folder; give the output file: ") + Options.Output;
    return false;
  }
  if (Options.Mode == 0 && !out.absoluteDir().exists()) {
    Error = QStringLiteral("The output folder does not exist: ") + out.absolutePath();
    return false;
  }
  return true;
}
} // namespace

QString CliUsage() {
  return QStringLiteral(
             "Usage: vorlix-cli [OPTIONS] FILE|FOLDER...\n"
             "Converts WAV, FLAC, APE and MP3 files to AAC in MP4 files.\n"
             "\n"
             "  --separate           one MP4 file per source (default: all combined into one,\n"
             "                       one chapter per source)\n"
             "  -o PATH              combined: the output file; separate: the output folder\n"
             "                       (default: beside the first source)\n"
             "  --cbr KBPS           constant bitrate: %1\n"
             "                       (default %2)\n"
             "  --br KBPS            target bitrate, %3 to %4\n"
             "  --quality NN         target quality 0.NN, NN from 0 to 99\n"
             "  --type TYPE          the output files' extension: mp4, m4a, m4r or m4b (an\n"
             "                       audiobook; default mp4)\n"
             "  --verify             only decode and check the sources\n"
             "  --no-title-from-name do not use the file name as a missing title\n"
             "  --help               this text\n"
             "\n"
             "Folders add the audio files that lie directly in them.\n"
             "Exit code: 0 done, 1 the run failed or was refused, 2 usage error.\n")
      .arg(ConstantBitrateTexts().join(QStringLiteral(", ")),
           ConstantBitrateTexts()[DefaultBitrateIndex], QString::number(MinTargetBitrate),
           QString::number(MaxTargetBitrate));
}

bool ParseCliOptions(const QStringList &Args, TCliOptions &Options, QString &Error) {
  TArgReader reader(Args, Options, Error);
  if (!reader.ReadAll())
    return false;
  if (Options.Help)
    return true;
  if (reader.RateOptions > 1) {
    Error = QStringLiteral("Give only one of --cbr, --br and --quality.");
    return false;
  }
  if (reader.Loose > 0)
    Options.Warnings.append(InvalidNote(reader.Loose));
  if (Options.Files.isEmpty()) {
    Error = QStringLiteral("No audio file given.");
    return false;
  }
  SettleOutputExt(Options);
  return CheckOutput(Options, Error);
}
