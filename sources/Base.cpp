#include "sources/Base.h"

#include <QFile>

#include "platform/Files.h"
#include "platform/Text.h"
#include "sources/Wavinfo.h"

namespace {
QString &ProgramDirOverride() {
  static QString folder;
  return folder;
}
} // namespace

TBase::TBase() = default;
TBase::~TBase() = default;

bool TBase::IsOwnFile(const QString &) { return false; }

int TBase::GetDuration() {
  TWavInfo info;
  info.SetFileName(TempWavName);
  return info.GetDuration();
}

void TBase::MakeTempName() {
  if (Abort)
    return;
  TempWavName = CreateTempFile(QStringLiteral("~ÑQ"));
}

bool TBase::Decode() { return false; }

void TBase::DeleteTempWav() {
  if (!TempWavName.isEmpty() && FileExists(TempWavName))
    QFile::remove(TempWavName);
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
  return size >= TWavInfo::GetHeaderSize() && (Kind != 4 || info.IsValid());
}

QString TBase::QuoteParam(const QString &Text) {
  const qsizetype nul = Text.indexOf(QChar(u'\0'));
  const QString ansi = AnsiToUnicode(UnicodeToAnsi(nul < 0 ? Text : Text.left(nul)));
  QString quoted = ansi;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

QString TBase::DecodeUtf8(const QByteArray &Text) {
  QString out;
  qsizetype i = 0;
  const qsizetype n = Text.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(Text[i++]);
    if (lead < 0x80) {
      out += QChar(lead);
      continue;
    }
    int follow;
    char32_t code;
    if (lead >= 0xF8) {
      return out; // no such lead byte in UTF-8
    } else if (lead >= 0xF0) {
      follow = 3; // beyond the 16-bit range: becomes a surrogate pair
      code = lead & 0x07;
    } else {
      follow = (lead & 0x20) ? 2 : 1;
      code = lead & 0x1F;
    }
    for (int k = 0; k < follow; ++k) {
      if (i >= n)
        return out;
      const auto next = static_cast<unsigned char>(Text[i]);
      if ((next & 0xC0) != 0x80)
        return out;
      code = code << 6 | (next & 0x3F);
      ++i;
    }
    if (follow == 3) {
      if (code > 0x10FFFF)
        return out;
      if (code >= 0x10000) {
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
        continue;
      }
    }
    out += QChar(static_cast<char16_t>(code));
  }
  return out;
}

QString TBase::LowerExt(const QString &Name) {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  return dot > slash ? Name.mid(dot).toLower() : QString();
}

QString TBase::ProgramDir() {
  const QString &folder = ProgramDirOverride();
  if (folder.isEmpty())
    return ProgramFolder();
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

void TBase::SetProgramDirForTests(const QString &Folder) { ProgramDirOverride() = Folder; }

QString TBase::ToolPath(const QString &Name) {
  const QString folder = ProgramDir();
  const QString found = FindFileNoCase(folder, Name);
  return found.isEmpty() ? folder + Name : found;
}

bool TBase::RunDecoder(const QString &ToolFile, const QString &CommandLine,
                       const TNotifyEvent &Parser) {
  if (!FileExists(ToolFile))
    return false;
  // Without a temporary file the tool would be handed an empty output name, and some make
  // one up beside the source, where a file of the user's may already be.
  if (TempWavName.isEmpty()) {
    Errors = {QStringLiteral("No temporary file could be made in ") + TempFolder()};
    HasError = true;
    RaiseProgress();
    return false;
  }
  Percent = 0;
  RaiseProgress();
  Cons.OnRead = Parser;
  const bool ran =
      Cons.Run(QStringLiteral("Converting to WAV..."), CommandLine, false, ProgramDir());
  // A decoder killed or failing halfway leaves a WAV file whose header promises more than
  // it holds; only a tool that ended well has decoded the whole source.
  if (Cons.ExitCode == 0 && CheckDecoded()) {
    Percent = 100;
  } else {
    Errors = Cons.Lines;
    if (ran && Cons.ExitCode != 0)
      DeleteTempWav(); // so the job leaves the torn file out of the encoding
    HasError = true;
  }
  RaiseProgress();
  return ran;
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
