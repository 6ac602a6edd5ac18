#include "cli/Options.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "sources/Base.h"

namespace {
const QStringList RateTexts{"33", "66", "100", "128", "146", "192", "238", "285", "332", "381"};
const QStringList SourceExts{".ape", ".flac", ".wav", ".mp3"};

bool IsDigits(const QString &Text) {
  return !Text.isEmpty() &&
         std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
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
    if (SourceExts.contains(TBase::LowerExt(full)))
      Options.Files.append(full);
    else
      ++invalid;
  }
  if (invalid > 0)
    Options.Warnings.append(Folder + QStringLiteral(": ") + InvalidNote(invalid));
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
      "  --cbr KBPS           constant bitrate: 33, 66, 100, 128, 146, 192, 238, 285, 332\n"
      "                       or 381 (default 192)\n"
      "  --br KBPS            target bitrate, 33 to 381\n"
      "  --quality NN         target quality 0.NN, NN from 0 to 99\n"
      "  --type mp4|m4a|m4r   the output files' extension (default mp4)\n"
      "  --verify             only decode and check the sources\n"
      "  --no-title-from-name do not use the file name as a missing title\n"
      "  --help               this text\n"
      "\n"
      "Folders add the audio files that lie directly in them.\n"
      "Exit code: 0 done, 1 the run failed or was refused, 2 usage error.\n");
}

bool ParseCliOptions(const QStringList &Args, TCliOptions &Options, QString &Error) {
  int rateOptions = 0;
  int loose = 0;
  bool noMoreOptions = false;
  for (qsizetype i = 0; i < Args.size(); ++i) {
    const QString &arg = Args[i];
    auto value = [&](QString &out) {
      if (i + 1 >= Args.size()) {
        Error = arg + QStringLiteral(" needs a value.");
        return false;
      }
      out = Args[++i];
      return true;
    };
    QString v;
    if (noMoreOptions || !arg.startsWith(u'-') || arg == QStringLiteral("-")) {
      const QFileInfo info(arg);
      if (info.isDir()) {
        AddFolder(info.absoluteFilePath(), Options);
      } else if (SourceExts.contains(TBase::LowerExt(arg))) {
        Options.Files.append(info.absoluteFilePath());
      } else {
        ++loose;
      }
    } else if (arg == QStringLiteral("--")) {
      noMoreOptions = true;
    } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
      Options.Help = true;
    } else if (arg == QStringLiteral("--separate")) {
      Options.Mode = 1;
    } else if (arg == QStringLiteral("--verify")) {
      Options.VerifyOnly = true;
    } else if (arg == QStringLiteral("--no-title-from-name")) {
      Options.TitleFromName = false;
    } else if (arg == QStringLiteral("-o")) {
      if (!value(Options.Output))
        return false;
      if (Options.Output.isEmpty()) {
        Error = QStringLiteral("-o needs a path.");
        return false;
      }
    } else if (arg == QStringLiteral("--cbr")) {
      if (!value(v))
        return false;
      if (!RateTexts.contains(v)) {
        Error =
            QStringLiteral("--cbr takes one of 33, 66, 100, 128, 146, 192, 238, 285, 332, 381.");
        return false;
      }
      Options.EncoderOptions = QStringLiteral("-cbr ") + v + QStringLiteral("000");
      ++rateOptions;
    } else if (arg == QStringLiteral("--br")) {
      if (!value(v))
        return false;
      if (!IsDigits(v) || v.size() > 3 || v.toInt() < 33 || v.toInt() > 381) {
        Error = QStringLiteral("--br takes a bitrate from 33 to 381.");
        return false;
      }
      Options.EncoderOptions =
          QStringLiteral("-br ") + QString::number(v.toInt()) + QStringLiteral("000");
      ++rateOptions;
    } else if (arg == QStringLiteral("--quality")) {
      if (!value(v))
        return false;
      if (!IsDigits(v) || v.size() > 2) {
        Error = QStringLiteral("--quality takes one or two digits, 0 to 99.");
        return false;
      }
      Options.EncoderOptions = QStringLiteral("-q 0.") + v;
      ++rateOptions;
    } else if (arg == QStringLiteral("--type")) {
      if (!value(v))
        return false;
      if (v != QStringLiteral("mp4") && v != QStringLiteral("m4a") && v != QStringLiteral("m4r")) {
        Error = QStringLiteral("--type takes mp4, m4a or m4r.");
        return false;
      }
      Options.OutputExt = u'.' + v;
    } else {
      Error = QStringLiteral("Unknown option: ") + arg;
      return false;
    }
  }
  if (Options.Help)
    return true;
  if (rateOptions > 1) {
    Error = QStringLiteral("Give only one of --cbr, --br and --quality.");
    return false;
  }
  if (loose > 0)
    Options.Warnings.append(InvalidNote(loose));
  if (Options.Files.isEmpty()) {
    Error = QStringLiteral("No audio file given.");
    return false;
  }
  if (Options.OutputExt.isEmpty()) {
    const QString ext = Options.Mode == 0 ? TBase::LowerExt(Options.Output) : QString();
    const bool known = ext == QStringLiteral(".mp4") || ext == QStringLiteral(".m4a") ||
                       ext == QStringLiteral(".m4r");
    Options.OutputExt = known ? ext : QStringLiteral(".mp4");
  }
  if (!Options.Output.isEmpty()) {
    const QFileInfo out(Options.Output);
    if (Options.Mode == 1 && !out.isDir()) {
      Error = QStringLiteral("The output folder does not exist: ") + Options.Output;
      return false;
    }
    if (Options.Mode == 0 && (out.isDir() || !out.absoluteDir().exists())) {
      Error = out.isDir()
                  ? QStringLiteral("-o names a folder; give the output file: ") + Options.Output
                  : QStringLiteral("The output folder does not exist: ") + out.absolutePath();
      return false;
    }
  }
  return true;
}
