/*
 * Turns the argument list into a filled TCliOptions or one error text. ParseCliOptions has
 * TArgReader take the options in the order given, checks the combinations, settles the output and
 * its type, and last hands the operands to TSourceWalk, which lists the sources. A wrong option
 * ends the parse, while a file that cannot be taken goes into Refused with its reason and the walk
 * goes on. The stages share one TCliOptions, so their order matters: CheckOutput sets
 * OutputIsFolder before SettleOutputExt reads it, and the walk needs the final Recursive and Cue.
 */
#include "cli/Options.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ArgReader.h"
#include "cli/NameTemplate.h"
#include "cli/RateValue.h"
#include "engine/CueSheets.h"
#include "engine/Rates.h"
#include "engine/SourceFactory.h"
#include "platform/Text.h"
#include "sources/Base.h"

namespace {

// Both the check of --jobs and the help text take the limit from here.
constexpr int MaxJobs = 256;
constexpr int MaxCoverSide = 32767; // the most a picture holds

namespace fs = std::filesystem;

// A sign, a space or an empty text is refused. It sets no limit on length, so a caller that goes
// on to toInt checks the size first.
bool IsDigits(const QString &Text) {
  return !Text.isEmpty() &&
         std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The root folder stays "/" and does not become "//".
QString WithSlash(const QString &Folder) { return Folder.endsWith(u'/') ? Folder : Folder + u'/'; }

// strerror answers in the locale's encoding, hence fromLocal8Bit and not fromUtf8.
QString SystemText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// The name as the engine holds it, or nothing when the engine's text cannot give these
// bytes back: such a name would reach the tools as another file's name.
bool CarriedName(const std::string &Bytes, QString &Name) {
  const QByteArray bytes = QByteArray::fromStdString(Bytes);
  // Name is set even when the result is false, so that File can still judge the extension of a
  // name it cannot pass on.
  Name = QFile::decodeName(bytes);
  return QFile::encodeName(Name) == bytes;
}

// Collects the sources and refusals of the arguments once every option is known (-r may
// come after the folders it concerns).
class TSourceWalk {
public:
  explicit TSourceWalk(TCliOptions &Options) : options_(Options) {}

  // Sorts one operand: "-" becomes a standard input entry without touching the disk, a folder goes
  // to Folder, and anything else to File. A file really called "-" can be given as "./-".
  void Named(const std::string &Arg) {
    if (Arg == "-") {
      options_.Files.push_back(
          {QString(), WithSlash(QDir::currentPath()), QString(), /*FromStdin=*/true});
      return;
    }
    struct stat st {};
    // stat follows links, so a link to a folder is walked when named here, unlike one found inside
    // a folder.
    if (::stat(Arg.c_str(), &st) != 0) {
      Refuse(Arg, SystemText(errno));
      return;
    }
    // A folder whose name is no text is still walked: its files are refused by name.
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(Arg)));
    // The root is the folder itself for a folder and the parent for a file: both /m/a and
    // /m/a/x.wav give "/m/a/". Sub is empty at this level and grows in Folder.
    if (S_ISDIR(st.st_mode))
      Folder(fs::path(Arg), WithSlash(info.absoluteFilePath()), QString());
    else
      File(Arg, st, {QString(), WithSlash(info.absolutePath()), QString()}, true);
  }

  // The notes on the files whose extension no source kind takes, naming them.
  void NoteInvalid() {
    // The names in invalid_ also stand in Refused; those in skipped_ are only noted here and do
    // not count as files that were not converted.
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
    // The tests run in a fixed order, and the first that fails gives the reason: extension, name,
    // kind of file, permission to read, cue sheet. A file that passes them becomes one entry in
    // Files, or one for each track of its sheet.
    QString name;
    const bool carried = CarriedName(Bytes, name);
    // Comes before the test of the name, so that an unrelated file with an undecodable name in a
    // folder is passed over and not refused.
    if (!IsSourceExt(TBase::LowerExt(name)) && !IsCueSheetName(name)) {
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
      // St comes from stat, so a link to a regular file does not end here.
      Refuse(Bytes, QStringLiteral("not a regular file"));
      return;
    }
    // Opened only to learn whether it can be read, and closed at once; a missing permission is
    // then reported before any work starts.
    const int fd = ::open(Bytes.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Refuse(Bytes, SystemText(errno));
      return;
    }
    ::close(fd);
    // Without a sheet the file is one source, and its Track keeps the default.
    const std::optional<TCueSheet> sheet = LoadCueSheet(Source.Path, options_.Cue);
    if (!sheet) {
      options_.Files.push_back(std::move(Source));
      return;
    }
    // A bad sheet is refused before any work, with its line.
    if (!sheet->IsValid()) {
      Refuse(Bytes, sheet->Error);
      return;
    }
    for (const QString &note : sheet->Notes)
      options_.Warnings.push_back(UnicodeToAnsi(note));
    // The entries share Path and the folder fields and differ in Track: a sheet with 12 tracks
    // gives 12 entries, in the sheet's order.
    for (const TCueTrack &track : sheet->Tracks) {
      Source.Track = track.Number;
      options_.Files.push_back(Source);
    }
  }

  // The images the folder's sheets name: converted as the sheets' tracks, not once more whole.
  static std::set<fs::path> SheetImages(const std::vector<fs::path> &Entries) {
    // Only files that are cue sheets by name are loaded, so a sheet carried inside an audio file
    // hides nothing from the walk. The paths are normalized as text, without resolving links, and
    // the lookup in Folder does the same with its entries.
    std::set<fs::path> images;
    for (const fs::path &entry : Entries) {
      QString name;
      if (!CarriedName(entry.native(), name) || !IsCueSheetName(name))
        continue;
      if (const std::optional<TCueSheet> sheet = LoadCueSheet(name, false))
        for (const QString &file : sheet->Files)
          images.insert(fs::path(QFile::encodeName(file).toStdString()).lexically_normal());
    }
    return images;
  }

  // The files of Dir in name order, then (with -r) its subfolders in name order.
  void Folder(const fs::path &Dir, const QString &Root, const QString &Sub) {
    // The error_code overloads are used so that a folder that cannot be opened becomes a refusal
    // instead of an exception, and the other operands are still walked.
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
    // The iterator's order is unspecified; sorting makes the order of the sources, and so of the
    // chapters, repeatable.
    std::sort(entries.begin(), entries.end());
    // Collected before the loop, as an image may sort before its sheet: album.ape comes ahead of
    // album.cue.
    const std::set<fs::path> images = SheetImages(entries);
    std::vector<fs::path> folders;
    bool holdsFolders = false;
    bool holdsFiles = false;
    for (const fs::path &entry : entries) {
      const std::string bytes = entry.native();
      // A folder given by a relative path yields relative entries, so each is made absolute for
      // the lookup. An image left out here does not count for holdsFiles either.
      if (images.contains(fs::absolute(entry, error).lexically_normal()))
        continue;
      struct stat st {};
      // A link whose target is gone fails here and is refused by name.
      if (::stat(bytes.c_str(), &st) != 0) {
        Refuse(bytes, SystemText(errno));
        continue;
      }
      struct stat own {};
      // A link to a folder is not followed: it could lead back up.
      if (S_ISDIR(st.st_mode)) {
        // Set for a link to a folder too, and also without -r, as the note after the loop depends
        // on it.
        holdsFolders = true;
        // st was read through the link, so it says folder in both cases; lstat looks at the entry
        // itself and tells them apart.
        if (options_.Recursive && ::lstat(bytes.c_str(), &own) == 0 && S_ISDIR(own.st_mode))
          folders.push_back(entry);
        continue;
      }
      // Set before File judges the entry, so a folder with just a cover picture beside its
      // subfolders does not get the note about -r.
      holdsFiles = true;
      File(bytes, st, {QString(), Root, Sub}, false);
    }
    // Without this note, a folder such as an artist's, with nothing but album folders in it, would
    // add no source and give no hint why.
    if (holdsFolders && !holdsFiles && !options_.Recursive)
      options_.Warnings.push_back(Dir.native() +
                                  " holds only folders; give -r to convert the files in them.");
    // Root stays the same all the way down while Sub grows: below /m/, the folder CD1 is walked
    // with "CD1/" and a folder x in it with "CD1/x/".
    for (const fs::path &folder : folders)
      Folder(folder, Root,
             Sub + QFile::decodeName(QByteArray::fromStdString(folder.filename().native())) + u'/');
  }

  TCliOptions &options_;
  // Named on the command line and refused.
  std::vector<std::string> invalid_;
  std::vector<std::string> skipped_; // found in a folder
};

// Every option, as getopt_long reads them; a row of its own for each.
const std::vector<TOptionEntry> &OptionTable() {
  // A row gives the long name, the short letter or 0 for none, and whether a value follows. A row
  // added here needs its branch in ReadOne, or the option is answered as unknown.
  static const std::vector<TOptionEntry> table = {
      {"help", 'h', false},      {"version", 'V', false},
      {"quiet", 'q', false},     {"verbose", 'v', false},
      {"recursive", 'r', false}, {"verify", 0, false},
      {"separate", 0, false},    {"no-title-from-name", 0, false},
      {"no-cue", 0, false},      {"output", 'o', true},
      {"cbr", 0, true},          {"br", 0, true},
      {"quality", 0, true},      {"type", 0, true},
      {"jobs", 0, true},         {"skip-existing", 0, false},
      {"overwrite", 0, false},   {"name", 0, true},
      {"per-folder", 0, false},  {"title", 0, true},
      {"artist", 0, true},       {"album", 0, true},
      {"album-artist", 0, true}, {"composer", 0, true},
      {"genre", 0, true},        {"year", 0, true},
      {"comment", 0, true},      {"track", 0, true},
      {"disc", 0, true},         {"cover", 0, true},
      {"progress", 0, false},    {"allow-short", 0, false},
      {"rate", 0, true},         {"replaygain", 0, false},
      {"cover-max", 0, true},    {"temp-limit", 0, true},
  };
  return table;
}

// Takes the options getopt_long found, keeping what the checks after them need.
class TArgReader {
public:
  // Holds references to all three, so they must outlive the reader.
  TArgReader(const std::vector<std::string> &Args, TCliOptions &Options, QString &Error)
      : args_(Args), options_(Options), error_(Error) {}

  // Applies the options one by one and stops at the first that fails, which leaves Options partly
  // filled. A later use of an option that sets one field replaces the earlier one, while tags are
  // appended each time.
  bool ReadAll() {
    TReadArgs read = ReadArgs(OptionTable(), args_);
    if (!read.Error.empty())
      return Fail(QString::fromStdString(read.Error));
    // Only taken over here; nothing looks at them on disk until the options have passed their
    // checks.
    Sources = std::move(read.Operands);
    for (const TOptionUse &use : read.Options) {
      name_ = QString::fromStdString(use.Name);
      // An option without a value reads as empty, so nothing of the option before it remains.
      bytes_ = use.Value.value_or(std::string());
      // Bytes that are not UTF-8 are lost in this conversion, which is why bytes_ is kept beside
      // it.
      value_ = QString::fromUtf8(bytes_);
      if (!ReadOne())
        return false;
    }
    return true;
  }

  // Counts uses and not kinds: --br given twice makes 2, just as --br with --quality does.
  int RateOptions = 0;
  std::vector<std::string> Sources; // the arguments that name files or folders

private:
  bool Is(const char *Name) const { return name_ == QLatin1String(Name); }

  // Compares the long name with its dashes. Options with a checked value return their reader's
  // result; those that only set a field or add a text tag fall through to the end.
  bool ReadOne() {
    if (Is("--help"))
      options_.Help = true;
    else if (Is("--version"))
      options_.Version = true;
    else if (Is("--quiet"))
      options_.Quiet = true;
    else if (Is("--verbose"))
      options_.Verbose = true;
    else if (Is("--recursive"))
      options_.Recursive = true;
    else if (Is("--verify"))
      options_.VerifyOnly = true;
    else if (Is("--allow-short"))
      options_.AllowShort = true;
    else if (Is("--separate"))
      options_.Mode = 1;
    else if (Is("--no-cue"))
      options_.Cue = false;
    else if (Is("--no-title-from-name"))
      options_.TitleFromName = false;
    else if (Is("--output"))
      return ReadOutput();
    else if (Is("--cbr"))
      return ReadConstantBitrate();
    else if (Is("--br"))
      return ReadTargetBitrate();
    else if (Is("--quality"))
      return ReadQuality();
    else if (Is("--type"))
      return ReadType();
    else if (Is("--jobs"))
      return ReadJobs();
    else if (Is("--temp-limit"))
      return ReadTempLimit();
    else if (Is("--skip-existing"))
      options_.SkipExisting = true;
    else if (Is("--overwrite"))
      options_.Overwrite = true;
    else if (Is("--name"))
      return ReadNameTemplate();
    else if (Is("--progress"))
      options_.Progress = true;
    else if (Is("--per-folder"))
      options_.PerFolder = true;
    else if (const char *tag = TagOfOption(name_))
      options_.Tags.push_back({QLatin1String(tag), value_});
    else if (Is("--track") || Is("--disc"))
      return ReadNumberTag();
    else if (Is("--cover"))
      return ReadCover();
    else if (Is("--rate"))
      return ReadSampleRate();
    else if (Is("--replaygain"))
      options_.ReplayGain = true;
    else if (Is("--cover-max"))
      return ReadCoverMax();
    else
      return Fail(QStringLiteral("Unknown option: ") + name_);
    return true;
  }

  // Returns false in each case, so a reader can report and leave in one statement.
  bool Fail(const QString &Why) {
    error_ = Why;
    return false;
  }

  // "-" passes as a plain name here; ParseCliOptions gives it its meaning later.
  bool ReadOutput() {
    if (value_.isEmpty())
      return Fail(QStringLiteral("-o needs a path."));
    // Read again as bytes: a name that is no text would become another folder's name.
    if (!CarriedName(bytes_, options_.Output))
      return Fail(QStringLiteral("-o: the name is not valid UTF-8 and cannot be passed on."));
    return true;
  }

  // Any bitrate takes the nearest step on offer, said when it is not the one typed.
  bool ReadConstantBitrate() {
    const std::optional<double> kbps = ReadKbps(value_);
    if (!kbps || *kbps <= 0)
      return Fail(QStringLiteral("--cbr takes a bitrate in kbit/s, one of ") +
                  ConstantBitrateTexts().join(QStringLiteral(", ")) + u'.');
    const QString step = NearestConstantBitrate(*kbps);
    // Texts are compared, not numbers, so a step typed in another spelling, with its unit for
    // instance, gets the note too.
    if (step != value_)
      options_.Warnings.push_back(
          UnicodeToAnsi(QStringLiteral("vorlix-cli: --cbr %1: the nearest step, %2 kbit/s, is "
                                       "taken.")
                            .arg(value_, step)));
    return SetRate(ConstantBitrateOptions(step));
  }

  bool ReadTargetBitrate() {
    const std::optional<double> kbps = ReadKbps(value_);
    // Rounded before the range is tested, so the number checked is the one handed on: 127.6 is
    // treated as 128. A value that could not be read is refused by the first condition, whatever
    // the 0 here.
    const int rounded = kbps ? int(std::lround(*kbps)) : 0;
    if (!kbps || rounded < MinTargetBitrate || rounded > MaxTargetBitrate)
      return Fail(QStringLiteral("--br takes a bitrate from %1 to %2.")
                      .arg(MinTargetBitrate)
                      .arg(MaxTargetBitrate));
    return SetRate(TargetBitrateOptions(QString::number(rounded)));
  }

  bool ReadQuality() {
    if (!IsDigits(value_) || value_.size() > MaxQualityDigits)
      return Fail(QStringLiteral("--quality takes one or two digits, 0 to 99."));
    // The digits go on as typed, not as a number, so the leading zero of 05 is kept.
    return SetRate(QualityOptions(value_));
  }

  // The common end of --cbr, --br and --quality. They write the same field, so the last would win
  // silently if the uses were not counted.
  bool SetRate(const QString &EncoderOptions) {
    options_.EncoderOptions = EncoderOptions;
    ++RateOptions;
    return true;
  }

  bool ReadType() {
    // The dot is added because IsOutputExt expects it. The comparison is case-sensitive, so "MP4"
    // is refused.
    if (!IsOutputExt(u'.' + value_))
      return Fail(QStringLiteral("--type takes mp4, m4a, m4r or m4b."));
    options_.OutputExt = u'.' + value_;
    return true;
  }

  // The tagger's name of a tag option's tag; null for any other option.
  static const char *TagOfOption(const QString &Name) {
    // Just the options that take any text. --track and --disc are missing on purpose: they get
    // null here and go on to ReadNumberTag in ReadOne.
    static const std::pair<const char *, const char *> tags[] = {
        {"--title", "Title"},       {"--artist", "Artist"},
        {"--album", "Album"},       {"--album-artist", "AlbumArtist"},
        {"--composer", "Composer"}, {"--genre", "Genre"},
        {"--year", "Year"},         {"--comment", "Comment"}};
    for (const auto &[option, tag] : tags)
      if (Name == QLatin1String(option))
        return tag;
    return nullptr;
  }

  // N or N/T: the number and, when given, the total.
  bool ReadNumberTag() {
    const bool track = Is("--track");
    const QStringList parts = value_.split(u'/');
    // IsDigits refuses an empty part, so "3/", "/12" and an empty value fail as well as "1/2/3".
    if (parts.size() > 2 || !std::all_of(parts.begin(), parts.end(), IsDigits))
      return Fail(name_ + QStringLiteral(" takes a number, or a number and the total: 3/12."));
    // "--track 3/12" adds Track with 3 and TrackTotal with 12; "--track 3" leaves the total alone.
    options_.Tags.push_back({track ? QStringLiteral("Track") : QStringLiteral("Disc"), parts[0]});
    if (parts.size() == 2)
      options_.Tags.push_back(
          {track ? QStringLiteral("TrackTotal") : QStringLiteral("DiscTotal"), parts[1]});
    return true;
  }

  // The tagger reads the picture itself; it is checked now, so that a wrong file stops the run
  // before any work.
  bool ReadCover() {
    QFile file(value_);
    if (!file.open(QIODevice::ReadOnly))
      return Fail(QStringLiteral("--cover ") + value_ + QStringLiteral(": ") + file.errorString());
    // Eight bytes cover the longer of the two signatures. A shorter file just gives fewer bytes
    // and fails the comparison.
    const QByteArray head = file.read(8);
    if (!head.startsWith("\xFF\xD8\xFF") && !head.startsWith("\x89PNG\r\n\x1A\n"))
      return Fail(QStringLiteral("--cover ") + value_ +
                  QStringLiteral(": neither a JPEG nor a PNG file."));
    // Made absolute, so the path does not depend on the current folder when the picture is read
    // again.
    options_.Cover = QFileInfo(value_).absoluteFilePath();
    return true;
  }

  bool ReadNameTemplate() {
    // Parsed only to check it, with the reason going straight to error_; what is stored is the
    // text, not the parsed pieces.
    TNameTemplate name;
    if (!name.Parse(value_, error_))
      return false;
    options_.NameTemplate = value_;
    return true;
  }

  bool ReadJobs() {
    // The size is tested before toInt, so no number can overflow; three digits are enough for
    // MaxJobs.
    if (!IsDigits(value_) || value_.size() > 3 || value_.toInt() < 1 || value_.toInt() > MaxJobs)
      return Fail(QStringLiteral("--jobs takes a count from 1 to %1.").arg(MaxJobs));
    options_.Jobs = value_.toInt();
    return true;
  }

  bool ReadTempLimit() {
    // 1 << 20 MiB is 1048576 MiB, or 1 TiB, a number of seven digits; hence the limit on the size
    // below.
    constexpr int MaxMiB = 1 << 20;
    if (!IsDigits(value_) || value_.size() > 7 || value_.toInt() < 1 || value_.toInt() > MaxMiB)
      return Fail(QStringLiteral("--temp-limit takes a size in MiB from 1 to %1.").arg(MaxMiB));
    options_.TempLimitMiB = value_.toInt();
    return true;
  }

  bool ReadSampleRate() {
    // The rate is written by ParseSampleRate itself; Fail runs only when that returns false, and
    // makes the whole expression false.
    return ParseSampleRate(value_, options_.SampleRate) ||
           Fail(QStringLiteral("--rate takes auto, keep, 44100 or 48000."));
  }

  bool ReadCoverMax() {
    const QString &v = value_;
    // Five digits hold up to 99999, which still fits an int and is then compared with the limit. 0
    // is allowed and leaves covers at their size.
    if (!IsDigits(v) || v.size() > 5 || v.toInt() > MaxCoverSide)
      return Fail(QStringLiteral("--cover-max takes a size in pixels, 0 to %1.").arg(MaxCoverSide));
    options_.CoverMax = v.toInt();
    return true;
  }

  const std::vector<std::string> &args_;
  TCliOptions &options_;
  // The caller's string, set only when an option fails.
  QString &error_;
  QString name_;      // the option being read, by its long name
  QString value_;     // its value
  std::string bytes_; // its value as given
};

// Without --type a combined run takes the type of its -o name when it has a known one.
void SettleOutputExt(TCliOptions &Options) {
  // --type has settled it already, whatever the name of the output says.
  if (!Options.OutputExt.isEmpty())
    return;
  // The extension of a folder's name says nothing about the files in it, so it is not used. "-o
  // book.m4b" gives .m4b, while an unknown extension or no -o at all gives .mp4.
  const QString ext =
      Options.Mode == 0 && !Options.OutputIsFolder ? TBase::LowerExt(Options.Output) : QString();
  Options.OutputExt = IsOutputExt(ext) ? ext : QStringLiteral(".mp4");
}

// A combined -o names a file in a folder that exists, unless it ends in '/': then it is the
// folder (made when missing) for the default name. A separate -o is a folder, made when
// missing.
bool CheckOutput(TCliOptions &Options, QString &Error) {
  // Empty without -o, and also for "-o -", where ParseCliOptions has cleared it. OutputIsFolder
  // then keeps its default.
  if (Options.Output.isEmpty())
    return true;
  const QFileInfo out(Options.Output);
  // Any one of these is enough: separate files, a file for each folder, a template that may make
  // folders itself, or a closing '/'.
  Options.OutputIsFolder = Options.Mode == 1 || Options.PerFolder ||
                           !Options.NameTemplate.isEmpty() || Options.Output.endsWith(u'/');
  // A path that does not exist passes, as the folder can still be made; only an existing file
  // stands in the way.
  if (out.exists() && !out.isDir() && Options.OutputIsFolder) {
    Error = QStringLiteral("-o names a file, not a folder: ") + Options.Output;
    return false;
  }
  if (Options.OutputIsFolder)
    return true;
  // From here on the output is one file, and a folder of that name could not be written as one.
  if (out.isDir()) {
    Error = QStringLiteral("-o names a folder; give the output file, or end it in '/': ") +
            Options.Output;
    return false;
  }
  // For a bare name such as "a.mp4" this is the current folder.
  if (!out.absoluteDir().exists()) {
    Error = QStringLiteral("The output folder does not exist: ") + out.absolutePath();
    return false;
  }
  return true;
}
} // namespace

// Expects lower case and the leading dot. The message of ReadType and the help text list the same
// four types and must change along with this.
bool IsOutputExt(const QString &Ext) {
  return Ext == QStringLiteral(".mp4") || Ext == QStringLiteral(".m4a") ||
         Ext == QStringLiteral(".m4r") || Ext == QStringLiteral(".m4b");
}

// The limits and steps are filled in from the constants the checks use, so the help follows when
// they change. One arg call with all the values replaces %1 to %5 in a single pass, so a percent
// sign inside a value is not taken for a marker; one followed by a digit in the text itself would
// be.
QString CliUsage() {
  return QStringLiteral(
             "Usage: vorlix-cli [OPTIONS] FILE|FOLDER...\n"
             "Converts WAV, FLAC, APE and MP3 files to AAC in MP4 files.\n"
             "\n"
             "  --separate           one MP4 file per source (default: all combined into one,\n"
             "                       one chapter per source)\n"
             "  -o, --output PATH    combined: the output file, or a folder when it ends in '/';\n"
             "                       separate, --per-folder, --name: the output folder; a\n"
             "                       missing folder is made; -: standard output\n"
             "                       (default: beside the first source)\n"
             "  --cbr KBPS           constant bitrate: %1\n"
             "                       (default %2)\n"
             "  --br KBPS            target bitrate, %3 to %4\n"
             "  --quality NN         target quality 0.NN, NN from 0 to 99\n"
             "  --type TYPE          the output files' type: mp4, m4a, m4r or m4b (an\n"
             "                       audiobook; default: -o's type, else mp4)\n"
             "  --rate RATE          the sample rate encoded: auto (a source above 48000 Hz\n"
             "                       at 48000, or 44100 for 88200 and 176400; the default),\n"
             "                       keep, 44100 or 48000\n"
             "  --replaygain         measure the loudness (EBU R128) while encoding and tag\n"
             "                       it as ReplayGain where the sources give none\n"
             "  --cover-max N        covers larger than N pixels on their longer side are\n"
             "                       scaled down to it (default 0: every cover as it is)\n"
             "  -r, --recursive      folders with their subfolders; separate output keeps\n"
             "                       the folder structure\n"
             "  --jobs N             files at work at once, 1 to %5: decoded side by side,\n"
             "                       and with --separate also encoded and tagged; 1 one\n"
             "                       after another (default: the cores it may use)\n"
             "  --temp-limit MIB     a combined run's decoded files take at most this much\n"
             "                       of the temporary folder at once, one source at the\n"
             "                       least (default: 2048, or half its free room if less)\n"
             "  --per-folder         one combined file for each folder that holds sources,\n"
             "                       named after it, the tree kept below the output folder\n"
             "  --skip-existing      leave an output that exists alone, its sources skipped\n"
             "  --overwrite          replace an output that exists, once the new one is whole\n"
             "                       (default: the next free name, a-1.mp4)\n"
             "  --name TEMPLATE      the outputs' paths below the output folder, from tags:\n"
             "                       '{albumartist|artist}/{album}/{disc}-{track:02} {title}'\n"
             "                       (fields: title, artist, album, albumartist, composer,\n"
             "                       genre, year, track, disc, tracktotal, disctotal,\n"
             "                       source, n: the place in the run; a|b the first set;\n"
             "                       :02 pads a number)\n"
             "  --title, --artist, --album, --album-artist, --composer, --genre, --year,\n"
             "  --comment TEXT       that tag of every output file, over the sources'\n"
             "  --track N[/T], --disc N[/T]\n"
             "                       the number and the total, over the sources'\n"
             "  --cover FILE         a JPEG or PNG file as every output file's cover\n"
             "  --verify             only decode and check the sources\n"
             "  -                    as a source: standard input, its kind from its content;\n"
             "                       -o -: the finished MP4 file to standard output\n"
             "  --no-title-from-name do not use the file name as a missing title\n"
             "  --no-cue             a FLAC or APE file that carries a cue sheet is converted\n"
             "                       whole (default: as the sheet's tracks)\n"
             "  --allow-short        convert an MP3 found cut short as far as it goes, with a\n"
             "                       warning (default: refuse it)\n"
             "  -q, --quiet          errors and the saved names only\n"
             "  -v, --verbose        the tags read and the tools' rows too\n"
             "  --progress           progress lines also when standard error is no terminal\n"
             "                       (or TERM=dumb), one a line, without escape sequences\n"
             "  -V, --version        the version\n"
             "  -h, --help           this text\n"
             "\n"
             "Short options may be bundled (-qr) and take their value attached (-oFILE); a\n"
             "long option may be shortened to any unique prefix (--sep) and its value may\n"
             "follow an equals sign (--cbr=128). A bitrate may carry its unit (128k), and\n"
             "--cbr takes the nearest of its steps, said on standard error. Folders add\n"
             "the audio files that lie directly in them (with -r, in their subfolders too).\n"
             "A cue sheet (.cue) converts as its AUDIO tracks: each track is a source of its\n"
             "own, and a folder's image that a sheet names is not added again whole.\n"
             "The names of the saved files go to standard output, one a line; the progress,\n"
             "the log and the errors go to standard error, the progress as one line\n"
             "rewritten in place on a terminal. Every file named or found that is\n"
             "not converted is named with its reason at the end. With several files at work,\n"
             "each saved name comes when its file is done, and the progress line shows the\n"
             "files at work (\"[3-6/10]\") and the share of the whole run.\n"
             "Exit code: 0 done, 1 a file was not converted or the run failed, 2 usage error,\n"
             "128+N stopped by signal N (130 by Ctrl-C).\n")
      .arg(ConstantBitrateTexts().join(QStringLiteral(", ")),
           ConstantBitrateTexts()[DefaultBitrateIndex], QString::number(MinTargetBitrate),
           QString::number(MaxTargetBitrate), QString::number(MaxJobs));
}

// False means a usage error, with Error set. True does not mean that every source was found
// usable: refusals are in Options.Refused, and Files may be empty.
bool ParseCliOptions(const std::vector<std::string> &Args, TCliOptions &Options, QString &Error) {
  TArgReader reader(Args, Options, Error);
  if (!reader.ReadAll())
    return false;
  // Ends before the checks below, so --help needs no source and ignores conflicts between options.
  // An option that cannot be read has failed already, even beside --help.
  if (Options.Help || Options.Version)
    return true;
  if (reader.RateOptions > 1) {
    Error = QStringLiteral("Give only one of --cbr, --br and --quality.");
    return false;
  }
  // They give opposite answers for an output that exists, so neither could take precedence.
  if (Options.SkipExisting && Options.Overwrite) {
    Error = QStringLiteral("Give only one of --skip-existing and --overwrite.");
    return false;
  }
  if (Options.PerFolder && Options.Mode == 1) {
    Error = QStringLiteral("Give only one of --per-folder and --separate.");
    return false;
  }
  // Counts the operands as typed; one that turns out to be missing or unreadable is refused in the
  // walk and does not end the parse.
  if (reader.Sources.empty()) {
    Error = QStringLiteral("No audio file given.");
    return false;
  }
  // Must come before CheckOutput, which would take "-" for a file name. Only the exact text
  // counts, so "-o ./-" still writes a file of that name.
  if (Options.Output == QStringLiteral("-")) {
    Options.ToStdout = true;
    Options.Output.clear();
    // Both can make several files, and their bytes would run together in one stream.
    if (Options.Mode == 1 || Options.PerFolder) {
      Error = QStringLiteral("-o - writes one file: not with --separate or --per-folder.");
      return false;
    }
    if (isatty(STDOUT_FILENO) == 1) {
      Error = QStringLiteral("-o - writes the MP4 file to standard output, which is a terminal.");
      return false;
    }
  }
  // Zero skips the block. A second "-" would find the stream already read to its end.
  if (const auto stdins = std::count(reader.Sources.begin(), reader.Sources.end(), "-")) {
    if (stdins > 1) {
      Error = QStringLiteral("Standard input (-) can be read only once.");
      return false;
    }
    // Nobody would type a whole audio file.
    if (isatty(STDIN_FILENO) == 1) {
      Error = QStringLiteral("- reads the source from standard input, which is a terminal.");
      return false;
    }
  }
  if (!CheckOutput(Options, Error))
    return false;
  SettleOutputExt(Options);
  // Comes last because it opens files and loads sheets; a mistake in the options is reported
  // before any of that.
  TSourceWalk walk(Options);
  // The operands are walked in the order typed, and Files keeps that order; sorting happens only
  // inside a folder.
  for (const std::string &source : reader.Sources)
    walk.Named(source);
  // After the last operand, so that the counts in the notes cover the whole command line.
  walk.NoteInvalid();
  return true;
}
