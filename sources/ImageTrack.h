#pragma once
// One track of a cue sheet as a source: the samples of its image that the track holds. The
// first of an image's tracks to be decoded decodes the image; the others take its decoded
// file as it is, and the encoder reads each track's range from it.
#include <memory>

#include "platform/CueSheet.h"
#include "sources/Base.h"
#include "sources/CueImage.h"

class TImageTrack : public TBase {
public:
  TImageTrack(const TEnvironment &Env, std::shared_ptr<TCueImage> Image, const TCueSheet &Sheet,
              std::size_t Track);
  ~TImageTrack() override;

  int GetDuration() override;
  void MakeTempName() override {}
  bool Decode() override;
  bool StartDecode() override;
  TCons &DecodeRunner() override { return image_->Decoder->Cons; }
  bool DecodeWaits() const override;
  void FinishDecode() override;
  void DeleteTempWav() override;
  void ReadTags() override;

  // "Album.flac - 02 Second": the image's name, the track's number and title.
  static QString Text(const TCueSheet &Sheet, const TCueTrack &Track);

private:
  // The image's decoding as this track's: its file, its range in it, or the reason it failed.
  void TakeImage();

  std::shared_ptr<TCueImage> image_;
  TCueSheet sheet_;
  std::size_t index_; // of the track in the sheet
  TCueTrack track_;
  bool owner_ = false; // this track started the image's decoding
  bool holding_ = true;
};
