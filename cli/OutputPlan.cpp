#include "cli/OutputPlan.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "cli/NameTemplate.h"
#include "engine/CueTrack.h"
#include "engine/SourceFactory.h"

namespace {

QString WithSlash(const QString &Folder) { return Folder.endsWith(u'/') ? Folder : Folder + u'/'; }

// The file-name part of Path without its last extension: what a source's output is named.
QString Stem(const QString &Path) {
  const QString name = Path.mid(Path.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

// Tags as fields: names lower-cased; "3/12" gives the number and, unless given apart, the
// total. A later value wins; an empty one clears the field.
void AddFields(TNameFields &Fields, const std::vector<TTag> &Tags) {
  for (const TTag &tag : Tags) {
    const QString name = tag.Name.toLower();
    if ((name == QStringLiteral("track") || name == QStringLiteral("disc")) &&
        tag.Value.contains(u'/')) {
      Fields[name] = tag.Value.section(u'/', 0, 0).trimmed();
      Fields[name + QStringLiteral("total")] = tag.Value.section(u'/', 1).trimmed();
    } else {
      Fields[name] = tag.Value;
    }
  }
}

// The fields of one source as the job tags it: the tags its reader gives.
TNameFields SourceFields(const TCliSource &Source, TBase *Reader) {
  TNameFields fields;
  if (Reader) {
    Reader->KeepsCover = false; // no picture file for a name
    Reader->ReadTags();
    AddFields(fields, Reader->Tags.Entries);
  }
  fields[QStringLiteral("source")] = Stem(Source.Path);
  return fields;
}

// A combined file's fields from its chapters', as the tagger makes the file's tags: what they
// all share but the track, the album as the title (else the first chapter's).
TNameFields CombinedFields(const std::vector<TNameFields> &Chapters) {
  if (Chapters.size() == 1)
    return Chapters.front();
  TNameFields fields;
  for (auto it = Chapters.front().begin(); it != Chapters.front().end(); ++it) {
    if (it.key() == QStringLiteral("track") || it.key() == QStringLiteral("tracktotal") ||
        it.value().isEmpty())
      continue;
    const bool shared = std::all_of(Chapters.begin(), Chapters.end(), [&](const TNameFields &c) {
      return c.value(it.key()) == it.value();
    });
    if (shared)
      fields[it.key()] = it.value();
  }
  const QString album = fields.value(QStringLiteral("album"));
  fields[QStringLiteral("title")] =
      album.isEmpty() ? Chapters.front().value(QStringLiteral("title")) : album;
  fields[QStringLiteral("source")] = Chapters.front().value(QStringLiteral("source"));
  return fields;
}

// The folder the default output lies in, beside the source: the current one for standard
// input.
QString SourceFolder(const TCliSource &Source) {
  return Source.FromStdin ? Source.Root.chopped(1) : QFileInfo(Source.Path).absolutePath();
}

class TPlanner {
public:
  TPlanner(const TCliOptions &Options, const TEnvironment &Env) : options_(Options), env_(Env) {
    if (!Options.NameTemplate.isEmpty()) {
      QString error;
      template_.Parse(Options.NameTemplate, error);
    }
  }

  std::vector<TCliBatch> Plan() {
    std::vector<TCliBatch> batches;
    if (options_.Files.empty())
      return batches;
    if (options_.PerFolder)
      return PerFolder();
    TCliBatch batch{options_.Mode, {}, {}, {}};
    for (const TCliSource &source : options_.Files)
      batch.Sources.push_back(&source);
    if (options_.Mode == 0)
      batch.Output = CombinedOutput(batch.Sources, 1);
    else
      for (std::size_t i = 0; i < batch.Sources.size(); ++i)
        batch.Outputs[batch.Sources[i]] = SeparateOutput(*batch.Sources[i], int(i + 1));
    batches.push_back(std::move(batch));
    return batches;
  }

private:
  // The source as the job makes it, to read its tags: a cue track its sheet's, its image
  // shared with the sheet's other tracks.
  std::unique_ptr<TBase> Reader(const TCliSource &Source) const {
    if (Source.Track > 0) {
      QString error;
      std::unique_ptr<TBase> track = NewCueTrack(Source.Path, Source.Track, env_, images_, error);
      if (track)
        track->UseFileNameAsTitle = options_.TitleFromName;
      return track;
    }
    std::unique_ptr<TBase> source = NewSourceForExt(TBase::LowerExt(Source.Path), env_);
    if (source) {
      source->SetSourceFile(Source.Path);
      source->UseFileNameAsTitle = options_.TitleFromName;
    }
    return source;
  }

  QString Folder() const { return QDir::cleanPath(QFileInfo(options_.Output).absoluteFilePath()); }

  // By the template, from the file's fields with the command line's tags over them.
  QString Templated(TNameFields Fields, int Number) const {
    AddFields(Fields, options_.Tags);
    Fields[QStringLiteral("n")] = QString::number(Number);
    return template_.Expand(Fields, options_.OutputExt);
  }

  // The one file of Sources by the template, below Folder.
  QString TemplatedCombined(const std::vector<const TCliSource *> &Sources, int Number,
                            const QString &Folder) const {
    std::vector<TNameFields> chapters;
    for (const TCliSource *source : Sources)
      chapters.push_back(SourceFields(*source, Reader(*source).get()));
    return WithSlash(Folder) + Templated(CombinedFields(chapters), Number);
  }

  QString CombinedOutput(const std::vector<const TCliSource *> &Sources, int Number) const {
    const TCliSource &first = *Sources.front();
    if (!template_.IsEmpty())
      return TemplatedCombined(Sources, Number,
                               options_.Output.isEmpty() ? SourceFolder(first) : Folder());
    // Dots stay: "My.Album" and "01. Intro" are names, not a name and a type. A known type
    // of -o's name is the job's to replace with --type's.
    const QString named = QFileInfo(first.Path).completeBaseName() + options_.OutputExt;
    if (options_.Output.isEmpty())
      return SourceFolder(first) + u'/' + named;
    if (options_.OutputIsFolder)
      return Folder() + u'/' + named;
    const QString path = IsOutputExt(TBase::LowerExt(options_.Output))
                             ? options_.Output
                             : options_.Output + options_.OutputExt;
    return QFileInfo(path).absoluteFilePath();
  }

  // Without a template the source's folder below the one it was found in is kept.
  QString SeparateOutput(const TCliSource &Source, int Number) const {
    const QString base =
        options_.Output.isEmpty() ? options_.Files.front().Root : WithSlash(Folder());
    if (!template_.IsEmpty())
      return base + Templated(SourceFields(Source, Reader(Source).get()), Number);
    // A track is named by its number and title, as the job names it.
    const std::unique_ptr<TBase> track = Source.Track > 0 ? Reader(Source) : nullptr;
    const QString stem = track ? track->OutputStem : Stem(Source.Path);
    return base + Source.SubFolder + stem + options_.OutputExt;
  }

  // One combined file for each folder, named after it: the named folder's beside it (or in
  // -o), a subfolder's at the same place below the named folder (or below -o).
  std::vector<TCliBatch> PerFolder() const {
    std::vector<TCliBatch> batches;
    for (const TCliSource &source : options_.Files) {
      const TCliSource *last = batches.empty() ? nullptr : batches.back().Sources.front();
      if (!last || last->Root != source.Root || last->SubFolder != source.SubFolder)
        batches.push_back({0, {}, {}, {}});
      batches.back().Sources.push_back(&source);
    }
    int number = 0;
    for (TCliBatch &batch : batches) {
      const TCliSource &first = *batch.Sources.front();
      ++number;
      const QString root = first.Root.chopped(1);
      if (!template_.IsEmpty()) {
        // Without -o below the named folder's own folder, as its file would be.
        batch.Output = TemplatedCombined(
            batch.Sources, number,
            options_.Output.isEmpty() ? QFileInfo(root).absolutePath() : Folder());
        continue;
      }
      if (first.SubFolder.isEmpty()) {
        const QString folder =
            options_.Output.isEmpty() ? QFileInfo(root).absolutePath() : Folder();
        batch.Output = WithSlash(folder) + QFileInfo(root).fileName() + options_.OutputExt;
      } else {
        const QString base = options_.Output.isEmpty() ? first.Root : WithSlash(Folder());
        batch.Output = base + first.SubFolder.chopped(1) + options_.OutputExt;
      }
    }
    return batches;
  }

  const TCliOptions &options_;
  const TEnvironment &env_;
  TNameTemplate template_;
  mutable TCueImages images_; // each image's tags read once for all its tracks
};

} // namespace

std::vector<TCliBatch> PlanBatches(const TCliOptions &Options, const TEnvironment &Env) {
  return TPlanner(Options, Env).Plan();
}

TTagSet CommandLineTags(const TCliOptions &Options) {
  TTagSet tags;
  tags.Entries = Options.Tags;
  tags.Cover = Options.Cover;
  return tags;
}
