/*
 * Turns the text of ReplayGain tags into checked numbers and writes them to a tag set in one fixed
 * form. Read fetches four texts through the caller's function and passes them to Gain or Peak,
 * which share Number for the parsing. A text that fails a check leaves its field empty, and AddTo
 * then adds no tag for it.
 */
#include "sources/ReplayGain.h"

#include <cmath>

namespace {

std::optional<double> Number(QString text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value))
    return std::nullopt;
  return value;
}

} // namespace

std::optional<double> TReplayGain::Gain(const QString &Text) {
  QString text = Text.trimmed();
  // "-6.50 dB" becomes "-6.50 " here; Number trims the blank that is left.
  if (text.endsWith(QStringLiteral("dB"), Qt::CaseInsensitive))
    text.chop(2);
  const std::optional<double> gain = Number(text);
  // Beyond what any player applies: a misread field, not a gain.
  if (!gain || std::fabs(*gain) > 100)
    return std::nullopt;
  return gain;
}

std::optional<double> TReplayGain::Peak(const QString &Text) {
  const std::optional<double> peak = Number(Text);
  if (!peak || *peak < 0 || *peak > 100)
    return std::nullopt;
  return peak;
}

TReplayGain TReplayGain::Read(const std::function<QString(const QString &)> &Value) {
  TReplayGain gain;
  gain.TrackGain = Gain(Value(QStringLiteral("REPLAYGAIN_TRACK_GAIN")));
  gain.TrackPeak = Peak(Value(QStringLiteral("REPLAYGAIN_TRACK_PEAK")));
  gain.AlbumGain = Gain(Value(QStringLiteral("REPLAYGAIN_ALBUM_GAIN")));
  gain.AlbumPeak = Peak(Value(QStringLiteral("REPLAYGAIN_ALBUM_PEAK")));
  return gain;
}

void TReplayGain::AddTo(TTagSet &Tags) const {
  // A gain of -0.004 rounds to -0.0, and adding 0.0 turns that into a plain zero, "0.00 dB".
  const auto gain = [&Tags](const char *name, const std::optional<double> &value) {
    // Rounded first, so that a gain just below zero is not written "-0.00 dB".
    if (value)
      Tags.Add(QLatin1String(name), QString::number(std::round(*value * 100) / 100 + 0.0, 'f', 2) +
                                        QStringLiteral(" dB"));
  };
  const auto peak = [&Tags](const char *name, const std::optional<double> &value) {
    if (value)
      Tags.Add(QLatin1String(name), QString::number(*value, 'f', 6));
  };
  gain("ReplayGainTrackGain", TrackGain);
  peak("ReplayGainTrackPeak", TrackPeak);
  gain("ReplayGainAlbumGain", AlbumGain);
  peak("ReplayGainAlbumPeak", AlbumPeak);
}
