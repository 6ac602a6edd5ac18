/*
 * Decodes an .ape source through an outside tool and gathers its tags. StartDecode launches the
 * tool with a callback that hands the console's rows to ReadProgress. ReadTags works apart from
 * that: it fills TagValues and TagReader from the file, and BuildTags then derives the fields,
 * Tags and the cover from them, so BuildTags needs both filled first.
 */
#include "sources/Ape.h"

#include <QFile>
#include <fstream>

#include "platform/Files.h"
#include "sources/ReplayGain.h"
#include "sources/ToolText.h"

TApe::TApe(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Ape; }

bool TApe::IsOwnFile(const QString &Name) { return LowerExt(Name) == QStringLiteral(".ape"); }

bool TApe::StartDecode() {
  MakeTempName();
  const QString tool = ToolPath(QStringLiteral("mac.exe"));
  const QString commandLine = QuoteParam(tool) + u' ' + QuoteParam(FileName) + u' ' +
                              QuoteParam(TempWavName) + QStringLiteral(" -d");
  // The callback captures this object, which must therefore outlive the callback's use.
  return StartDecoder(tool, commandLine, [this](TObject *) { ReadProgress(Cons); });
}

void TApe::ReadProgress(TCons &Runner) {
  Runner.Abort = Abort;
  int highest = 0;
  const QString marker = QStringLiteral("Progress: ");
  for (qsizetype i = 0; i < Runner.Lines.size(); ++i) {
    QString row = Runner.Lines[i];
    if (!row.contains(marker))
      continue;
    row.remove(0, marker.size());
    // The whole part ends at the first point (the last character never counts as one).
    const qsizetype point = row.isEmpty() ? -1 : row.left(row.size() - 1).indexOf(u'.');
    // "Progress: 42.5%" has become "42.5%" here and is cut to "42"; without a point, "42%" loses
    // its last character instead.
    if (point >= 0)
      row.remove(point, 200);
    else
      row.chop(1);
    // A row caught half written holds no number yet; it leaves Percent as it was.
    if (int value = 0; ReadDecimal(row, value))
      ReportPercent(value, highest);
  }
}

void TApe::ReadTags() {
  TagsFound = false;
  if (!FileExists(FileName))
    return;
  const QByteArray name = QFile::encodeName(FileName);
  // Two streams on the same file give the reader two independent read positions.
  std::ifstream first(name.constData(), std::ios::binary);
  std::ifstream second(name.constData(), std::ios::binary);
  TApeTagReader::TValues values;
  std::copy_n(TagValues.begin(), values.size(), values.begin());
  TagsFound = TagReader.ReadTags(first, second, TagKeys, values);
  std::copy(values.begin(), values.end(), TagValues.begin());
  // Runs even when no tags were found, so the title can still come from the file name.
  BuildTags();
}

bool TApe::BuildTags() {
  Title = TagValues[0];
  if (Title.isEmpty() && UseFileNameAsTitle) {
    Title = NameAsTitle();
    TagValues[0] = Title;
  }
  Artist = TagValues[1];
  Track = TagValues[2];
  Album = TagValues[3];
  Comment = TagValues[4];
  Genre = TagValues[5];
  Year = TagValues[6];
  AddSeven();
  // Gives the first key's value that isn't empty: an empty TRACKTOTAL falls through to
  // TOTALTRACKS. With none, the text is empty.
  const auto item = [this](std::initializer_list<const char *> keys) {
    for (const char *key : keys)
      if (const auto found = TagReader.OtherItems.find(QLatin1String(key));
          found != TagReader.OtherItems.end() && !found->second.isEmpty())
        return found->second;
    return QString();
  };
  AddTag("TrackTotal", item({"TRACKTOTAL", "TOTALTRACKS"}));
  AddTag("Disc", item({"DISC", "DISCNUMBER"}));
  AddTag("DiscTotal", item({"DISCTOTAL", "TOTALDISCS"}));
  AddTag("AlbumArtist", item({"ALBUM ARTIST", "ALBUMARTIST"}));
  AddTag("Composer", item({"COMPOSER"}));
  // ReplayGain keys are looked up among the same further items, a missing one giving empty text.
  TReplayGain::Read([this](const QString &key) {
    const auto found = TagReader.OtherItems.find(key);
    return found == TagReader.OtherItems.end() ? QString() : found->second;
  }).AddTo(Tags);
  KeepCover(TagReader.Pictures);
  return true;
}
