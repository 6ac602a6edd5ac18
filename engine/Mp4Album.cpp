// The job's album step: once every file of a separate run with --replaygain is saved, the
// loudness of each album, gated over the blocks of all its files, is tagged into them by the
// tagger a second time. It writes through its atomic replace, so a file it fails on or is
// stopped on stays as it was.
#include "engine/Mp4.h"
#include "engine/Mp4Lane.h"

#include "engine/AlbumLoudness.h"
#include "engine/TagArguments.h"

namespace {
QString FolderOf(const QString &Path) { return Path.left(Path.lastIndexOf(u'/') + 1); }
} // namespace

bool TMP4::TagAlbums() {
  if (mode_ != TRunMode::Separate || !blockFiles_.Active() || Abort)
    return true;
  std::vector<TAlbumTrack> tracks;
  std::vector<TLane *> lanes;
  for (const auto &lane : lanes_)
    if (lane->Tagged && lane->Batch.size() == 1 && Result.SavedFiles.contains(lane->OutputName)) {
      const TBase &source = *lane->Batch.front();
      tracks.push_back({lane->OutputName, FolderOf(source.FileName), &source.Tags,
                        TBlockFiles::Read(lane->BlocksFile)});
      lanes.push_back(lane.get());
    }
  const std::vector<TAlbumTagging> taggings = AlbumTaggings(tracks, Result.AlbumNotes);
  QStringList failed;
  const auto start = [&](const TAlbumTagging &tagging) {
    TLane &lane = *lanes[tagging.Track];
    const QString output = tracks[tagging.Track].Output;
    lane.TaggerCommand = TaggerArguments(env_.ToolPath(QStringLiteral("neroAacTag.exe")), output,
                                         {}, ArgumentRoom(), &tagging.Tags)
                             .CommandLine;
    lane.Runner.OnRead = nullptr;
    const auto ended = [this, &lane, &failed, output](bool ran) {
      if (Abort || (ran && lane.Runner.ExitCode == 0))
        return;
      failed.append(output);
      for (const QString &row : std::as_const(lane.Runner.Lines))
        if (row.trimmed().startsWith(QStringLiteral("Error:")))
          failed.append(row.trimmed());
    };
    if (lane.Runner.Start(QStringLiteral("tagging the album's loudness..."), lane.TaggerCommand,
                          false, QStringLiteral("0")))
      AddStep(lane.Runner, [ended] { ended(true); });
    else
      ended(false);
  };
  std::size_t next = 0;
  RunSteps([&] {
    if (Abort || next == taggings.size() || int(steps_.size()) >= JobCount())
      return false;
    start(taggings[next++]);
    return true;
  });
  if (failed.isEmpty())
    return true;
  failed.prepend(
      QStringLiteral("The tagger neroAacTag.exe could not add the album's loudness to "
                     "these files, which stay as they were:"));
  Result.Fail(TRunOutcome::TaggingFailed, failed);
  return false;
}
