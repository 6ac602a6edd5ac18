#include "sources/Base.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/Utf.h"
#include "platform/CommandLine.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "sources/CoverFit.h"
#include "sources/FolderCover.h"
#include "sources/Wavinfo.h"

namespace {
// The row of a failed tool that says why: its first ERROR row (flac's), else its first row
// that speaks of an error; not its banner or the state it ended in (whose names hold
// "_ERROR_" too); empty when none says.
QString MostTellingRow(const QStringList &Rows) {
  static const QRegularExpression word(QStringLiteral("\\bERROR\\b"));
  for (const QString &row : Rows)
    if (row.contains(word))
      return row.trimmed();
  for (const QString &row : Rows)
    if (row.contains(QLatin1String("error"), Qt::CaseInsensitive))
      return row.trimmed();
  return QString();
}
} // namespace

TBase::TBase(const TEnvironment &Env) : Cons(Env), env_(Env) {}
TBase::~TBase() {
  CloseWatch();
  RemoveCover();
}

bool TBase::IsOwnFile(const QString &) { return false; }

int TBase::GetDuration() {
  TWavInfo info;
  info.SetFileName(TempWavName);
  return info.GetDuration();
}

void TBase::MakeTempName() {
  if (Abort)
    return;
  TempWavName = NewTempFile(tempError_);
}

QString TBase::NewTempFile(QString &Why) {
  if (!runFolder_)
    runFolder_ = RunFolder::Acquire(Why);
  if (!runFolder_)
    return QString();
  const QString file = CreateTempFile(QStringLiteral("~ÑQ"), runFolder_->Path());
  if (file.isEmpty())
    Why = QStringLiteral("No temporary file could be made in %1: %2")
              .arg(runFolder_->Path(), QString::fromLocal8Bit(std::strerror(errno)));
  return file;
}

void TBase::LetGoOfFolder() {
  const bool wav = !TempWavName.isEmpty() && runFolder_ &&
                   TempWavName.startsWith(runFolder_->Path()) && FileExists(TempWavName);
  if (!wav && (Tags.Cover.isEmpty() || !FileExists(Tags.Cover)))
    runFolder_.reset();
}

void TBase::DeleteTempWav() {
  if (!TempWavName.isEmpty() && FileExists(TempWavName))
    QFile::remove(TempWavName);
  RemoveCover();
}

void TBase::RemoveCover() {
  if (!Tags.Cover.isEmpty() && FileExists(Tags.Cover))
    QFile::remove(Tags.Cover);
  LetGoOfFolder();
}

void TBase::ReadTags() {}

void TBase::SetSourceFile(const QString &Name) {
  if (FileName.isEmpty() && FileExists(Name) && IsOwnFile(Name))
    FileName = Name;
}

bool TBase::CheckSource() { return CheckFile(FileName); }
bool TBase::CheckDecoded() { return CheckFile(TempWavName); }

bool TBase::CheckFile(const QString &Name) {
  if (Name.isEmpty() || !FileExists(Name))
    return false;
  const std::int64_t size = std::max<std::int64_t>(FileSize(Name), 0);
  TWavInfo info;
  info.SetFileName(Name);
  SampleRate = info.IsValid() ? info.GetSampleRate() : 0;
  return size >= TWavInfo::GetHeaderSize() && (Kind != TSourceKind::Wav || info.IsValid());
}

QString TBase::QuoteParam(const QString &Text) {
  return QuotedArgument(AnsiToUnicode(AnsiArgument(Text)));
}

QString TBase::DecodeUtf8(const QByteArray &Text) {
  const std::u16string text = Utf8ToUtf16(
      std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())), TUtf8Errors::Stop);
  // Taken as they stand: fromUtf16 would drop a leading U+FEFF as a byte-order mark.
  return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

QString TBase::LowerExt(const QString &Name) {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  return dot > slash ? Name.mid(dot).toLower() : QString();
}

bool TBase::StartDecoder(const QString &ToolFile, const QString &CommandLine,
                         const TNotifyEvent &Parser) {
  if (!FileExists(ToolFile))
    return false;
  toolName_ = ToolFile.mid(ToolFile.lastIndexOf(u'/') + 1);
  // Without a temporary file the tool would be handed an empty output name, and some make
  // one up beside the source, where a file of the user's may already be.
  if (TempWavName.isEmpty()) {
    Reason = tempError_.isEmpty()
                 ? QStringLiteral("No temporary file could be made in ") + TempFolder()
                 : tempError_;
    Errors = {Reason};
    HasError = true;
    RunFault = true;
    RaiseProgress();
    return false;
  }
  // Held while the tool works: a decoder that removes its file when a write fails still
  // leaves its blocks taken, so that a full folder can be told afterwards.
  CloseWatch();
  watchFd_ = ::open(QFile::encodeName(TempWavName).constData(), O_RDONLY | O_CLOEXEC);
  Percent = 0;
  RaiseProgress();
  Cons.OnRead = Parser;
  if (Cons.Start(QStringLiteral("Converting to WAV..."), CommandLine, false, ProgramDir()))
    return true;
  EndDecoder(false);
  return false;
}

bool TBase::StartDecode() { return false; }

bool TBase::Decode() {
  if (!StartDecode())
    return false;
  Cons.Complete();
  FinishDecode();
  return true;
}

void TBase::FinishDecode() { EndDecoder(true); }

void TBase::EndDecoder(bool Ran) {
  // The decoder may give its file the source's mode; it stays the user's alone.
  if (!TempWavName.isEmpty())
    ::chmod(QFile::encodeName(TempWavName).constData(), 0600);
  // A decoder killed or failing halfway leaves a WAV file whose header promises more than
  // it holds; only a tool that ended well has decoded the whole source.
  const bool decoded = Ran && Cons.ExitCode == 0 && CheckDecoded();
  const QString shortfall = decoded ? DecodedShortfall() : QString();
  if (decoded && shortfall.isEmpty()) {
    Percent = 100;
  } else {
    Errors = Cons.Lines;
    if (!shortfall.isEmpty())
      Errors.append(shortfall);
    Reason = FailureReason(Ran, shortfall);
    CloseWatch();
    if (Ran && (Cons.ExitCode != 0 || !shortfall.isEmpty()))
      DeleteTempWav(); // so the job leaves the torn file out of the encoding
    HasError = true;
  }
  CloseWatch();
  RaiseProgress();
}

void TBase::CloseWatch() {
  if (watchFd_ >= 0)
    ::close(watchFd_);
  watchFd_ = -1;
}

QString TBase::FailureReason(bool Ran, const QString &Shortfall) {
  if (!Ran) {
    RunFault = true;
    return toolName_ + QStringLiteral(" could not be started");
  }
  // Asked before the torn file is removed: then the folder has room again.
  if (TempFolderFull()) {
    RunFault = true;
    return QStringLiteral("the temporary folder is full: writing the decoded file %1: %2")
        .arg(TempWavName, QString::fromLocal8Bit(std::strerror(ENOSPC)));
  }
  if (Cons.Signal == SIGXFSZ) {
    RunFault = true;
    return QStringLiteral(
               "writing the decoded file %1: %2 (%3 was stopped at the file size "
               "limit)")
        .arg(TempWavName, QString::fromLocal8Bit(std::strerror(EFBIG)), toolName_);
  }
  if (Cons.Signal != 0) {
    // Killed from outside unless this run asked for it.
    RunFault = !Abort;
    return QStringLiteral("%1 was killed by signal %2 (%3)")
        .arg(toolName_)
        .arg(Cons.Signal)
        .arg(QString::fromLocal8Bit(::strsignal(Cons.Signal)));
  }
  if (!Shortfall.isEmpty())
    return Shortfall;
  const QString row = MostTellingRow(Cons.Lines);
  if (!row.isEmpty())
    return row;
  if (Cons.ExitCode != 0)
    return QStringLiteral("%1 ended with exit code %2").arg(toolName_).arg(Cons.ExitCode);
  return QStringLiteral("%1 left no usable decoded file").arg(toolName_);
}

bool TBase::TempFolderFull() const {
  if (TempWavName.isEmpty())
    return false;
  // Their row, in the tools' untranslated words.
  if (Cons.Lines.contains(
          QStringLiteral("Error: cannot write the WAV file: No space left on device")))
    return true;
  struct statvfs fs;
  const QByteArray folder = QFile::encodeName(TempWavName.left(TempWavName.lastIndexOf(u'/') + 1));
  // A writer that failed for want of room leaves less than a block or two.
  return ::statvfs(folder.constData(), &fs) == 0 && fs.f_blocks > 0 &&
         std::uint64_t(fs.f_bavail) * fs.f_frsize < 64 * 1024;
}

void TBase::ReportPercent(int Value, int &Highest) {
  Percent = Value;
  if (Percent > Highest) {
    Highest = Percent;
    RaiseProgress();
  }
}

QString TBase::NameAsTitle() const {
  const QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

void TBase::AddSeven(std::initializer_list<std::size_t> Slots) {
  const std::array<QString *, 7> fields = TagFields();
  for (const std::size_t slot : Slots)
    Tags.Add(QLatin1String(TagNames[slot]), *fields[slot]);
}

void TBase::AddTag(const char *Name, const QString &Value) {
  if (!Value.isEmpty())
    Tags.Add(QLatin1String(Name), Value);
}

void TBase::KeepCover(const std::vector<TTagPicture> &Pictures) {
  if (!Tags.Cover.isEmpty())
    return;
  const QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
  TTagPicture beside;
  QString besideName;
  if (Pictures.empty()) {
    besideName = FolderCover(FileName);
    QFile file(besideName);
    if (besideName.isEmpty() || !file.open(QIODevice::ReadOnly))
      return;
    beside.Size = file.size();
    if (beside.Size <= TTagPicture::MaxBytes)
      beside.Data = file.readAll();
  }
  const auto front = std::find_if(Pictures.begin(), Pictures.end(),
                                  [](const TTagPicture &picture) { return picture.Front; });
  const TTagPicture &picture = Pictures.empty()          ? beside
                               : front != Pictures.end() ? *front
                                                         : Pictures.front();
  const QString what = besideName.isEmpty()
                           ? QStringLiteral("The cover art of %1").arg(name)
                           : QStringLiteral("The cover %1 beside %2")
                                 .arg(besideName.mid(besideName.lastIndexOf(u'/') + 1), name);
  if (picture.Size > TTagPicture::MaxBytes) {
    Notes.append(QStringLiteral("%1 (%2 bytes) is larger than %3 MB and was not carried.")
                     .arg(what)
                     .arg(picture.Size)
                     .arg(TTagPicture::MaxBytes / (1024 * 1024)));
    return;
  }
  const bool jpeg = picture.Data.startsWith(QByteArrayLiteral("\xFF\xD8\xFF"));
  const bool png = picture.Data.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n"));
  if (!jpeg && !png) {
    Notes.append(QStringLiteral("%1 is neither JPEG nor PNG and was not carried.").arg(what));
    return;
  }
  if (!besideName.isEmpty())
    Notes.append(QStringLiteral("%1 holds no cover art; %2 beside it was taken.")
                     .arg(name, besideName.mid(besideName.lastIndexOf(u'/') + 1)));
  const TCoverFit fit = TCoverFit::Of(picture.Data, CoverMax);
  if (fit.Unreadable)
    Notes.append(QStringLiteral("%1 could not be read to scale it down; it was carried as it is.")
                     .arg(what));
  else if (!fit.Data.isEmpty())
    Notes.append(QStringLiteral("%1 was scaled from %2x%3 to %4x%5 pixels.")
                     .arg(what)
                     .arg(fit.From.width())
                     .arg(fit.From.height())
                     .arg(fit.To.width())
                     .arg(fit.To.height()));
  if (!KeepsCover)
    return;
  const QByteArray &data = fit.Data.isEmpty() ? picture.Data : fit.Data;
  // Kept like the temporary WAV files, in the run's own folder, which another run's sweep
  // passes over while this run lives and removes when this run was killed.
  QString why;
  const QString file = NewTempFile(why);
  QFile out(file);
  if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(data) != data.size() || !out.flush()) {
    if (why.isEmpty())
      why = file + QStringLiteral(": ") + out.errorString();
    out.remove();
    LetGoOfFolder();
    Notes.append(QStringLiteral("%1 could not be kept and was not carried: %2").arg(what, why));
    return;
  }
  Tags.Cover = file;
}
