#include "sources/Flac.h"

#include "platform/FlacTag.h"
#include "sources/ReplayGain.h"
#include "sources/ToolText.h"

TFlac::TFlac(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Flac; }

bool TFlac::IsOwnFile(const QString &Name) { return LowerExt(Name) == QStringLiteral(".flac"); }

bool TFlac::StartDecode() {
  MakeTempName();
  const QString tool = ToolPath(QStringLiteral("flac.exe"));
  // RF64 holds a decoding of any length, where flac refuses a source past 4 GiB of samples
  // as a plain WAV file; every reader of the temporary file takes it.
  const QString commandLine = QuoteParam(tool) + QStringLiteral(" -d -f --force-rf64-format ") +
                              QuoteParam(FileName) + QStringLiteral(" -o ") +
                              QuoteParam(TempWavName);
  return StartDecoder(tool, commandLine, [this](TObject *) { ReadProgress(Cons); });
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
  // The comments are read from the file itself: a tool's rows on the terminal would lose
  // what a value holds beyond one printable row (newlines, escape sequences, length).
  TFlacTag tag;
  const bool read = tag.LoadFromFile(FileName);
  // A later value of the same name wins.
  const auto last = [&tag](const QString &name) {
    const QStringList values = tag.Values(name);
    return values.isEmpty() ? QString() : values.last();
  };
  bool anyText = false;
  for (std::size_t slot = 0; slot < TagKeys.size(); ++slot) {
    // A comment that is there counts even when its value is empty or "0".
    anyText = anyText || !tag.Values(TagKeys[slot]).isEmpty();
    QString value = last(TagKeys[slot]);
    if (value == QStringLiteral("0"))
      value.clear();
    TagValues[slot] = value;
  }

  if (TagValues[0].isEmpty() && UseFileNameAsTitle)
    TagValues[0] = NameAsTitle();

  const std::array<QString *, 7> fields = TagFields();
  for (std::size_t slot = 0; slot < fields.size(); ++slot) {
    *fields[slot] = TagValues[slot];
    anyText = anyText || !fields[slot]->isEmpty();
  }
  AddSeven();
  if (!anyText)
    Tags.Entries.clear();
  if (!read)
    return;
  const auto either = [&last](const char *first, const char *second) {
    const QString value = last(QLatin1String(first));
    return value.isEmpty() ? last(QLatin1String(second)) : value;
  };
  AddTag("TrackTotal", either("TRACKTOTAL", "TOTALTRACKS"));
  AddTag("Disc", last(QStringLiteral("DISCNUMBER")));
  AddTag("DiscTotal", either("DISCTOTAL", "TOTALDISCS"));
  AddTag("AlbumArtist", either("ALBUMARTIST", "ALBUM ARTIST"));
  AddTag("Composer", last(QStringLiteral("COMPOSER")));
  TReplayGain::Read(last).AddTo(Tags);
  KeepCover(tag.Pictures());
}
