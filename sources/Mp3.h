#pragma once
// An MP3 source: decoded by lame.exe, its ID3 tags read through the ID3 adapters. An ID3v2
// tag is preferred; the ID3v1 tag counts only when the ID3v2 tag yields no text at all.
#include "console/Cons.h"
#include "sources/Base.h"
#include "sources/ReplayGain.h"

class TMp3 : public TBase {
public:
  explicit TMp3(const TEnvironment &Env);

  bool IsOwnFile(const QString &Name) override;
  bool StartDecode() override;
  void ReadTags() override;

  // Each reads one tag version into the tag fields and adds its seven to Tags (the comment
  // last for ID3v2, fifth for ID3v1); false, with Tags emptied, when all seven are empty.
  bool ReadId3v2Tags();
  bool ReadId3v1Tags();

  // The decoder's "Frame#  2500/10000 ..." row as Percent, on every read of the console.
  void ReadProgress(TCons &Runner);

protected:
  QString DecodedShortfall() override;

private:
  bool EndTagRead();

  // The ID3v2 frames beyond the seven (TPOS, TPE2, TCOM; a TRCK of "3/12" carries its
  // total itself) and its pictures.
  struct {
    QString Disc, AlbumArtist, Composer;
  } more_;
  std::vector<TTagPicture> pictures_; // of the ID3v2 tag, until ReadTags hands one on
  TReplayGain loudness_;              // of the ID3v2 tag's TXXX frames
};
