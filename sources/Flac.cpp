#include "sources/Flac.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "sources/ToolText.h"

namespace {
const char *const Prefixes[7] = {"-meta:Title=",   "-meta:Artist=", "-meta:Track=", "-meta:Album=",
                                 "-meta:Comment=", "-meta:Genre=",  "-meta:Year="};
} // namespace

TFlac::TFlac(const TEnvironment &Env) : TBase(Env) { Kind = 2; }

bool TFlac::IsOwnFile(const QString &Name) { return LowerExt(Name) == QStringLiteral(".flac"); }

bool TFlac::Decode() {
  MakeTempName();
  const QString tool = ToolPath(QStringLiteral("flac.exe"));
  const QString commandLine = QuoteParam(tool) + QStringLiteral(" -d -f ") + QuoteParam(FileName) +
                              QStringLiteral(" -o ") + QuoteParam(TempWavName);
  return RunDecoder(tool, commandLine, [this](TObject *) { ReadProgress(Cons); });
}

void TFlac::ReadProgress(TCons &Runner) {
  Runner.Abort = Abort;
  int highest = 0;
  for (const QString &row : Runner.Lines) {
    const qsizetype percent = row.indexOf(QStringLiteral("% complete"));
    if (percent < 0)
      continue;
    // The figure stands between the last colon in front of it (the file name may hold
    // others) and the "%". Rows without a colon or a number there are not flac's.
    const qsizetype colon = row.lastIndexOf(u':', percent - 1);
    if (colon < 0)
      continue;
    if (int value = 0; ReadDecimal(QStringView(row).mid(colon + 1, percent - colon - 1), value))
      ReportPercent(value, highest);
  }
}

void TFlac::ReadTags() {
  const QString tool = ToolPath(QStringLiteral("metaflac.exe"));
  // Without the tool nothing would start and the console rows would stay as they are, so
  // there is nothing to run.
  if (FileExists(tool)) {
    const QString commandLine =
        QuoteParam(tool) + u' ' + QuoteParam(FileName) +
        QStringLiteral(" --show-tag=ARTIST --show-tag=TITLE --show-tag=TRACKNUMBER") +
        QStringLiteral(" --show-tag=ALBUM --show-tag=COMMENT") +
        QStringLiteral(" --show-tag=GENRE --show-tag=DATE");
    Cons.Run(QStringLiteral("Extracting Tags ..."), commandLine, false, ProgramDir());
  }

  // Ends up telling whether the last row is non-empty, that is, whether the console showed
  // anything at all (the runner drops trailing blank rows).
  bool anyText = false;
  for (const QString &entry : Cons.Lines) {
    anyText = !entry.isEmpty();
    const QString row = OemToUnicode(UnicodeToAnsi(entry));
    const qsizetype equals = row.indexOf(u'=');
    // The name is what is left after cutting the "=" and the 199 characters behind it, so
    // a value of 200 characters or more leaves a name that matches no key.
    QString name = row;
    QString value = row;
    if (equals >= 0) {
      name.remove(equals, 200);
      value.remove(0, equals + 1);
    }
    if (value == QStringLiteral("0"))
      value.clear();
    const QString lowerName = name.toLower();
    for (std::size_t slot = 0; slot < TagKeys.size(); ++slot)
      if (lowerName == TagKeys[slot].toLower()) {
        TagValues[slot] = value;
        break;
      }
  }

  if (TagValues[0].isEmpty() && UseFileNameAsTitle)
    TagValues[0] = NameAsTitle();

  QString *const fields[7] = {&Title, &Artist, &Track, &Album, &Comment, &Genre, &Year};
  for (std::size_t slot = 0; slot < 7; ++slot) {
    *fields[slot] = TagValues[slot];
    if (!fields[slot]->isEmpty())
      anyText = true;
    MetaParams.append(QString::fromLatin1(Prefixes[slot]) + QuoteParam(*fields[slot]));
  }
  if (!anyText)
    MetaParams.clear();
}
