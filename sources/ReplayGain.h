#pragma once
// The loudness values a source's tags give as ReplayGain names them, handed to the tagger in
// one written form whatever form the source used ("-6.5", "-6.50 dB", "+2 db").
#include <QString>
#include <functional>
#include <optional>

#include "sources/TagSet.h"

struct TReplayGain {
  std::optional<double> TrackGain; // dB
  std::optional<double> TrackPeak; // of full scale, 1.0 the largest sample
  std::optional<double> AlbumGain;
  std::optional<double> AlbumPeak;

  // Reads REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN and _ALBUM_PEAK through Value (the
  // tag's text for the name, empty when there is none); a text that is no number counts as
  // none.
  static TReplayGain Read(const std::function<QString(const QString &)> &Value);
  // A gain ("-6.50 dB", "+2", "1.5 DB") or a peak ("0.988") as a number; none for anything
  // else.
  static std::optional<double> Gain(const QString &Text);
  static std::optional<double> Peak(const QString &Text);

  bool Empty() const { return !TrackGain && !TrackPeak && !AlbumGain && !AlbumPeak; }
  // The values there are as the tagger's ReplayGainTrackGain ("-6.50 dB"), ...TrackPeak
  // ("0.988831"), ...AlbumGain, ...AlbumPeak.
  void AddTo(TTagSet &Tags) const;
};
