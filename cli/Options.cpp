#include "cli/Options.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Rates.h"
#include "engine/SourceFactory.h"
#include "sources/Base.h"

namespace {

constexpr int MaxJobs = 256;
namespace fs = std::filesystem;

bool IsDigits(const QString &Text) {
  return !Text.isEmpty() &&
         std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString WithSlash(const QString &Folder) { return Folder.endsWith(u'/') ? Folder : Folder + u'/'; }

QString SystemText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// The name as the engine holds it, or nothing when the engine's text cannot give these
// bytes back: such a name would reach the tools as another file's name.
bool CarriedName(const std::string &Bytes, QString &Name) {
  const QByteArray bytes = QByteArray::fromStdString(Bytes);
  Name = QFile::decodeName(bytes);
  return QFile::encodeName(Name) == bytes;
}

// Collects the sources and refusals of the arguments once every option is known (-r may
// come after the folders it concerns).
class TSourceWalk {
public:
  explicit TSourceWalk(TCliOptions &Options) : options_(Options) {}

  void Named(const std::string &Arg) {
    struct stat st {};
    if (::stat(Arg.c_str(), &st) != 0) {
      Refuse(Arg, SystemText(errno));
      return;
    }
    // A folder whose name is no text is still walked: its files are refused by name.
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(Arg)));
    if (S_ISDIR(st.st_mode))
      Folder(fs::path(Arg), WithSlash(info.absoluteFilePath()), QString());
    else
      File(Arg, st, {QString(), WithSlash(info.absolutePath()), QString()}, true);
  }

  // The notes on the files whose extension no source kind takes, naming them.
  void NoteInvalid() {
    if (!invalid_.empty())
      options_.Warnings.push_back(std::to_string(invalid_.size()) + " invalid extension(s) found.");
    for (const std::string &name : invalid_)
      options_.Warnings.push_back("  " + name);
    if (!skipped_.empty())
      options_.Warnings.push_back(std::to_string(skipped_.size()) +
                                  " file(s) skipped, not a WAV/FLAC/MP3/APE file:");
    for (const std::string &name : skipped_)
      options_.Warnings.push_back("  " + name);
  }

private:
  void Refuse(const std::string &Name, const QString &Why) {
    options_.Refused.push_back({Name, Why});
  }

  // Named: given on the command line, not found in a folder.
  void File(const std::string &Bytes, const struct stat &St, TCliSource Source, bool Named) {
    QString name;
    const bool carried = CarriedName(Bytes, name);
    if (!IsSourceExt(TBase::LowerExt(name))) {
      // An album folder holds its cover, cue sheet and notes beside the audio: those are
      // passed over, while a file the user named is a file not converted.
      if (!Named) {
        skipped_.push_back(Bytes);
        return;
      }
      invalid_.push_back(Bytes);
      Refuse(Bytes, QStringLiteral("not a WAV/FLAC/MP3/APE file"));
      return;
    }
    if (!carried) {
      Refuse(Bytes, QStringLiteral("the name is not valid UTF-8 and cannot be passed on"));
      return;
    }
    Source.Path = QFileInfo(name).absoluteFilePath();
    // Opening a pipe or a device would wait or read for ever.
    if (!S_ISREG(St.st_mode)) {
      Refuse(Bytes, QStringLiteral("not a regular file"));
      return;
    }
    const int fd = ::open(Bytes.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Refuse(Bytes, SystemText(errno));
      return;
    }
    ::close(fd);
    options_.Files.push_back(std::move(Source));
  }

  // The files of Dir in name order, then (with -r) its subfolders in name order.
  void Folder(const fs::path &Dir, const QString &Root, const QString &Sub) {
    std::error_code error;
    fs::directory_iterator it(Dir, error);
    if (error) {
      Refuse(Dir.native(), QString::fromLocal8Bit(error.message()));
      return;
    }
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error)
        break;
      entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    std::vector<fs::path> folders;
    for (const fs::path &entry : entries) {
      const std::string bytes = entry.native();
      struct stat st {};
      if (::stat(bytes.c_str(), &st) != 0) {
        Refuse(bytes, SystemText(errno));
        continue;
      }
      struct stat own {};
      // A link to a folder is not followed: it could lead back up.
      if (S_ISDIR(st.st_mode)) {
        if (options_.Recursive && ::lstat(bytes.c_str(), &own) == 0 && S_ISDIR(own.st_mode))
          folders.push_back(entry);
        continue;
      }
      File(bytes, st, {QString(), Root, Sub}, false);
    }
    for (const fs::path &folder : folders)
      Folder(folder, Root,
             Sub + QFile::decodeName(QByteArray::fromStdString(folder.filename().native())) + u'/');
  }

  TCliOptions &options_;
  std::vector<std::string> invalid_;
  std::vector<std::string> skipped_; // found in a folder
};

// Walks the arguments once, keeping what the checks after the walk need.
class TArgReader {
public:
  TArgReader(const std::vector<std::string> &Args, TCliOptions &Options, QString &Error)
      : args_(Args), options_(Options), error_(Error) {}

  bool ReadAll() {
    for (i_ = 0; i_ < args_.size(); ++i_)
      if (!ReadOne(args_[i_]))
        return false;
    return true;
  }

  int RateOptions = 0;
  std::vector<std::string> Sources; // the arguments that name files or folders

private:
  bool ReadOne(const std::string &Arg) {
    if (noMoreOptions_ || Arg.empty() || Arg[0] != '-' || Arg == "-") {
      Sources.push_back(Arg);
      return true;
    }
    name_ = QString::fromUtf8(Arg);
    inline_.reset();
    const qsizetype equals = name_.indexOf(u'=');
    if (name_.startsWith(QStringLiteral("--")) && equals > 2) {
      inline_ = name_.mid(equals + 1);
      name_ = name_.left(equals);
    }
    if (name_ == QStringLiteral("--"))
      noMoreOptions_ = true;
    else if (name_ == QStringLiteral("--help") || name_ == QStringLiteral("-h"))
      return Flag(options_.Help);
    else if (name_ == QStringLiteral("--version") || name_ == QStringLiteral("-V"))
      return Flag(options_.Version);
    else if (name_ == QStringLiteral("--quiet") || name_ == QStringLiteral("-q"))
      return Flag(options_.Quiet);
    else if (name_ == QStringLiteral("--verbose") || name_ == QStringLiteral("-v"))
      return Flag(options_.Verbose);
    else if (name_ == QStringLiteral("--recursive") || name_ == QStringLiteral("-r"))
      return Flag(options_.Recursive);
    else if (name_ == QStringLiteral("--verify"))
      return Flag(options_.VerifyOnly);
    else if (name_ == QStringLiteral("--separate")) {
      bool separate = false;
      if (!Flag(separate))
        return false;
      options_.Mode = 1;
    } else if (name_ == QStringLiteral("--no-title-from-name")) {
      bool noTitle = false;
      if (!Flag(noTitle))
        return false;
      options_.TitleFromName = false;
    } else if (name_ == QStringLiteral("-o") || name_ == QStringLiteral("--output"))
      return ReadOutput();
    else if (name_ == QStringLiteral("--cbr"))
      return ReadConstantBitrate();
    else if (name_ == QStringLiteral("--br"))
      return ReadTargetBitrate();
    else if (name_ == QStringLiteral("--quality"))
      return ReadQuality();
    else if (name_ == QStringLiteral("--type"))
      return ReadType();
    else if (name_ == QStringLiteral("--jobs"))
      return ReadJobs();
    else
      return Fail(QStringLiteral("Unknown option: ") + name_);
    return true;
  }

  bool Flag(bool &Field) {
    if (inline_)
      return Fail(name_ + QStringLiteral(" takes no value."));
    Field = true;
    return true;
  }

  // The option's value, given as --opt=value or as the next argument.
  bool Value(QString &Out) {
    if (inline_) {
      Out = *inline_;
      return true;
    }
    if (i_ + 1 >= args_.size())
      return Fail(name_ + QStringLiteral(" needs a value."));
    Out = QString::fromUtf8(args_[++i_]);
    return true;
  }

  bool Fail(const QString &Why) {
    error_ = Why;
    return false;
  }

  bool ReadOutput() {
    if (!Value(options_.Output))
      return false;
    if (options_.Output.isEmpty())
      return Fail(QStringLiteral("-o needs a path."));
    // Read again as bytes: a name that is no text would become another folder's name.
    const std::string bytes = inline_ ? args_[i_].substr(args_[i_].find('=') + 1) : args_[i_];
    if (!CarriedName(bytes, options_.Output))
      return Fail(QStringLiteral("-o: the name is not valid UTF-8 and cannot be passed on."));
    return true;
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

  bool ReadJobs() {
    QString v;
    if (!Value(v))
      return false;
    if (!IsDigits(v) || v.size() > 3 || v.toInt() < 1 || v.toInt() > MaxJobs)
      return Fail(QStringLiteral("--jobs takes a count from 1 to %1.").arg(MaxJobs));
    options_.Jobs = v.toInt();
    return true;
  }

  const std::vector<std::string> &args_;
  TCliOptions &options_;
  QString &error_;
  std::size_t i_ = 0;
  bool noMoreOptions_ = false;
  QString name_;                  // the option being read, without an inline value
  std::optional<QString> inline_; // its value after '=', when given so
};

// Without --type a combined run takes the type of its -o name when it has a known one.
void SettleOutputExt(TCliOptions &Options) {
  if (!Options.OutputExt.isEmpty())
    return;
  const QString ext =
      Options.Mode == 0 && !Options.OutputIsFolder ? TBase::LowerExt(Options.Output) : QString();
  Options.OutputExt = IsOutputExt(ext) ? ext : QStringLiteral(".mp4");
}

// A combined -o names a file in a folder that exists, unless it ends in '/': then it is the
// folder (made when missing) for the default name. A separate -o is a folder, made when
// missing.
bool CheckOutput(TCliOptions &Options, QString &Error) {
  if (Options.Output.isEmpty())
    return true;
  const QFileInfo out(Options.Output);
  Options.OutputIsFolder = Options.Mode == 1 || Options.Output.endsWith(u'/');
  if (out.exists() && !out.isDir() && Options.OutputIsFolder) {
    Error = QStringLiteral("-o names a file, not a folder: ") + Options.Output;
    return false;
  }
  if (Options.OutputIsFolder)
    return true;
  if (out.isDir()) {
    Error = QStringLiteral("-o names a folder; give the output file, or end it in '/': ") +
            Options.Output;
    return false;
  }
  if (!out.absoluteDir().exists()) {
    Error = QStringLiteral("The output folder does not exist: ") + out.absolutePath();
    return false;
  }
  return true;
}
} // namespace

bool IsOutputExt(const QString &Ext) {
  return Ext == QStringLiteral(".mp4") || Ext == QStringLiteral(".m4a") ||
         Ext == QStringLiteral(".m4r") || Ext == QStringLiteral(".m4b");
}

QString CliUsage() {
  return QStringLiteral(
             "Usage: vorlix-cli [OPTIONS] FILE|FOLDER...\n"
             "Converts WAV, FLAC, APE and MP3 files to AAC in MP4 files.\n"
             "\n"
             "  --separate           one MP4 file per source (default: all combined into one,\n"
             "                       one chapter per source)\n"
             "  -o, --output PATH    combined: the output file, or a folder when it ends in '/';\n"
             "                       separate: the output folder; a missing folder is made\n"
             "                       (default: beside the first source)\n"
             "  --cbr KBPS           constant bitrate: %1\n"
             "                       (default %2)\n"
             "  --br KBPS            target bitrate, %3 to %4\n"
             "  --quality NN         target quality 0.NN, NN from 0 to 99\n"
             "  --type TYPE          the output files' type: mp4, m4a, m4r or m4b (an\n"
             "                       audiobook; default: -o's type, else mp4)\n"
             "  -r, --recursive      folders with their subfolders; separate output keeps\n"
             "                       the folder structure\n"
             "  --jobs N             files at work at once, 1 to %5: decoded side by side,\n"
             "                       and with --separate also encoded and tagged; 1 one\n"
             "                       after another (default: the cores it may use)\n"
             "  --verify             only decode and check the sources\n"
             "  --no-title-from-name do not use the file name as a missing title\n"
             "  -q, --quiet          errors and the saved names only\n"
             "  -v, --verbose        the tools' rows too\n"
             "  -V, --version        the version\n"
             "  -h, --help           this text\n"
             "\n"
             "A long option's value may also follow an equals sign: --cbr=128. Folders add\n"
             "the audio files that lie directly in them (with -r, in their subfolders too).\n"
             "The names of the saved files go to standard output, one a line; the progress,\n"
             "the log and the errors go to standard error. Every file named or found that is\n"
             "not converted is named with its reason at the end. With several files at work,\n"
             "each saved name comes when its file is done, and the progress line shows the\n"
             "files at work (\"[3-6/10]\") and the share of the whole run.\n"
             "Exit code: 0 done, 1 a file was not converted or the run failed, 2 usage error,\n"
             "128+N stopped by signal N (130 by Ctrl-C).\n")
      .arg(ConstantBitrateTexts().join(QStringLiteral(", ")),
           ConstantBitrateTexts()[DefaultBitrateIndex], QString::number(MinTargetBitrate),
           QString::number(MaxTargetBitrate), QString::number(MaxJobs));
}

bool ParseCliOptions(const std::vector<std::string> &Args, TCliOptions &Options, QString &Error) {
  TArgReader reader(Args, Options, Error);
  if (!reader.ReadAll())
    return false;
  if (Options.Help || Options.Version)
    return true;
  if (reader.RateOptions > 1) {
    Error = QStringLiteral("Give only one of --cbr, --br and --quality.");
    return false;
  }
  if (reader.Sources.empty()) {
    Error = QStringLiteral("No audio file given.");
    return false;
  }
  if (!CheckOutput(Options, Error))
    return false;
  SettleOutputExt(Options);
  TSourceWalk walk(Options);
  for (const std::string &source : reader.Sources)
    walk.Named(source);
  walk.NoteInvalid();
  return true;
}
