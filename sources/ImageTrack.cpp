/*
 * Makes one cue track out of a decoding that its image shares with other tracks. The track that
 * finds the image Idle owns the decoding and takes its state through AtWork to Ended; a track
 * started after that only takes the result. Both ways end in TakeImage, which sets either the
 * sample range or the errors. A caller has to ask DecodeWaits before StartDecode. Each track holds
 * the image from construction until DeleteTempWav, and the last release lets the decoded file go.
 */
#include "sources/ImageTrack.h"

#include <QFileInfo>
#include <vector>

#include "sources/Wavinfo.h"

namespace {
QString TwoDigits(int Number) { return QStringLiteral("%1").arg(Number, 2, 10, QLatin1Char('0')); }

// A title as a file name: no folder separators, no control characters.
QString AsFileName(const QString &Title) {
  // "AC/DC" becomes "AC-DC"; a title of blanks alone comes out empty, and the constructor then
  // builds the stem from the image's name.
  QString name;
  for (const QChar c : Title)
    name += c == u'/' ? u'-' : c.unicode() < 32 ? u' ' : c;
  return name.trimmed();
}
} // namespace

TImageTrack::TImageTrack(const TEnvironment &Env, std::shared_ptr<TCueImage> Image,
                         const TCueSheet &Sheet, std::size_t Track)
    : TBase(Env),
      image_(std::move(Image)),
      sheet_(Sheet),
      index_(Track),
      track_(Sheet.Tracks[Track]) {
  image_->Hold();
  Kind = image_->Decoder->Kind;
  const QString image = image_->Decoder->FileName;
  FileName = QFileInfo(image).path() + u'/' + Text(Sheet, track_);
  const QString title = AsFileName(track_.Title);
  OutputStem = title.isEmpty()
                   ? QFileInfo(image).completeBaseName() + u' ' + TwoDigits(track_.Number)
                   : TwoDigits(track_.Number) + u' ' + title;
}

TImageTrack::~TImageTrack() {
  // The cover is the image's, removed with it.
  Tags.Cover.clear();
  // Releases the hold if DeleteTempWav was not called before; holding_ makes a second call do
  // nothing.
  TImageTrack::DeleteTempWav();
}

QString TImageTrack::Text(const TCueSheet &Sheet, const TCueTrack &Track) {
  QString text = QFileInfo(Sheet.Files[Track.File]).fileName() + QStringLiteral(" - ") +
                 TwoDigits(Track.Number);
  if (!Track.Title.isEmpty())
    text += u' ' + Track.Title;
  return text;
}

int TImageTrack::GetDuration() {
  if (SampleRate == 0 || TempWavName.isEmpty())
    return 0;
  std::int64_t to = RangeTo;
  if (to < 0) {
    TWavInfo info;
    info.SetFileName(TempWavName);
    // An open end is the file's whole sample count; with no block size it falls back to RangeFrom,
    // which gives 0 seconds and avoids a division by zero.
    to = info.GetBlockAlign() > 0 ? info.GetAudioBytes() / info.GetBlockAlign() : RangeFrom;
  }
  return static_cast<int>((to - RangeFrom) / SampleRate);
}

bool TImageTrack::DecodeWaits() const {
  return !owner_ && image_->State == TCueImage::TState::AtWork;
}

bool TImageTrack::StartDecode() {
  // Not Idle has to mean Ended here: while another track's decoding is AtWork, TakeImage would
  // read an unfinished file.
  if (image_->State == TCueImage::TState::Idle) {
    TBase &decoder = *image_->Decoder;
    owner_ = true;
    decoder.Abort = Abort;
    // Progress is passed up and this track's Abort down on each report. The handler captures this
    // track, so it is taken off once the decoding ends, as the image can outlive the track.
    decoder.OnProgress = [this](TObject *) {
      Percent = image_->Decoder->Percent;
      image_->Decoder->Abort = Abort;
      RaiseProgress();
    };
    image_->State = TCueImage::TState::AtWork;
    if (decoder.StartDecode())
      return true;
    image_->State = TCueImage::TState::Ended;
    decoder.OnProgress = nullptr;
  }
  TakeImage();
  return false;
}

bool TImageTrack::Decode() {
  if (StartDecode()) {
    DecodeRunner().Complete();
    FinishDecode();
  }
  return true;
}

void TImageTrack::FinishDecode() {
  if (owner_ && image_->State == TCueImage::TState::AtWork) {
    image_->Decoder->FinishDecode();
    image_->Decoder->OnProgress = nullptr;
    image_->State = TCueImage::TState::Ended;
  }
  TakeImage();
}

void TImageTrack::TakeImage() {
  const TBase &decoder = *image_->Decoder;
  // The image's notes (a cover left out) are told once, with the track that decoded it.
  if (owner_)
    Notes = decoder.Notes;
  TempWavName = decoder.HasError ? QString() : decoder.TempWavName;
  TWavInfo info;
  info.SetFileName(TempWavName);
  if (decoder.HasError || !info.IsValid() || info.GetSampleRate() == 0 ||
      info.GetBlockAlign() == 0) {
    Errors = decoder.Errors;
    HasError = decoder.HasError;
    TempWavName.clear();
    RaiseProgress();
    return;
  }
  SampleRate = info.GetSampleRate();
  // The sheet once more against the decoded length, which no header may have told (an MP3
  // file); the other files of the sheet are checked with their own tracks.
  std::vector<TCueAudio> audio(std::size_t(sheet_.Files.size()), {SampleRate, INT64_MAX});
  // Bytes over block size give samples: 1764000 bytes at 4 a block are 441000. The sheet's other
  // files keep INT64_MAX, so that their unknown length counts as unlimited.
  audio[std::size_t(track_.File)].Samples = info.GetAudioBytes() / info.GetBlockAlign();
  const TCueCut cut = sheet_.Cut(audio);
  if (!cut.Error.isEmpty()) {
    Errors = {cut.Error};
    HasError = true;
    TempWavName.clear();
  } else {
    RangeFrom = cut.Ranges[index_].Start;
    RangeTo = track_.End ? cut.Ranges[index_].End : -1;
    Percent = 100;
  }
  RaiseProgress();
}

void TImageTrack::DeleteTempWav() {
  if (!holding_)
    return;
  // Cleared before the release so that each track gives back its one hold just once; a second
  // release would take the file from tracks still using it.
  holding_ = false;
  TempWavName.clear();
  image_->Release();
}

void TImageTrack::ReadTags() {
  image_->ReadTags(KeepsCover);
  const TTagSet &own = image_->Decoder->Tags;
  const auto ownValue = [&own](const char *name) {
    for (const TTag &tag : own.Entries)
      if (tag.Name == QLatin1String(name) && !tag.Value.isEmpty())
        return tag.Value;
    return QString();
  };
  const auto either = [&ownValue](const QString &sheet, const char *name) {
    return sheet.isEmpty() ? ownValue(name) : sheet;
  };
  // The title comes from the sheet or the stem, not from the image's tags, which name the whole
  // image.
  Title = track_.Title;
  if (Title.isEmpty() && UseFileNameAsTitle)
    Title = OutputStem;
  Artist = either(track_.Performer, "Artist");
  Track = QString::number(track_.Number);
  Album = either(sheet_.Disc.Title, "Album");
  Comment = either(sheet_.Disc.Comment, "Comment");
  Genre = either(sheet_.Disc.Genre, "Genre");
  Year = either(sheet_.Disc.Date, "Year");
  const std::array<QString *, 7> fields = TagFields();
  Tags.Entries.clear();
  for (std::size_t slot = 0; slot < fields.size(); ++slot) {
    TagValues[slot] = *fields[slot];
    AddTag(TagNames[slot], *fields[slot]);
  }
  AddTag("TrackTotal", QString::number(sheet_.TotalTracks));
  AddTag("Disc", either(sheet_.Disc.DiscNumber, "Disc"));
  AddTag("DiscTotal", either(sheet_.Disc.TotalDiscs, "DiscTotal"));
  AddTag("AlbumArtist", either(sheet_.Disc.Performer, "AlbumArtist"));
  AddTag("Composer", either(track_.Songwriter, "Composer"));
  Tags.Cover = own.Cover;
  TagsFound = !Tags.Entries.empty();
}
