/*
 * Finds the encoder's loudness row and decides, from the tags the sources carry, which measured
 * values to hand on. LoudnessValue makes a missing tag and an empty one look the same, so both
 * count as no value.
 */
#include "engine/MeasuredLoudness.h"

#include <QRegularExpression>
#include <algorithm>

QString LoudnessValue(const TTagSet &Tags, const QString &Name) {
  for (const TTag &tag : Tags.Entries)
    if (tag.Name == Name)
      return tag.Value;
  return QString();
}

TTagSet MeasuredLoudness(const QStringList &Rows, const std::vector<const TTagSet *> &Sources) {
  TTagSet tags;
  if (Sources.empty())
    return tags;
  static const QRegularExpression row(QStringLiteral(
      R"(^\s*Loudness: -?[0-9.]+ LUFS, ReplayGain (-?[0-9]+\.[0-9]+) dB, peak ([0-9]+\.[0-9]+))"));
  QRegularExpressionMatch match;
  // Searches from the bottom and stops at the first match, so the latest loudness row counts.
  for (auto it = Rows.crbegin(); it != Rows.crend() && !match.hasMatch(); ++it)
    match = row.match(*it);
  if (!match.hasMatch())
    return tags;
  // The figures stay text as the encoder printed them, so no rounding creeps in: "-3.77" becomes
  // "-3.77 dB".
  const QString gain = match.captured(1) + QStringLiteral(" dB"), peak = match.captured(2);
  if (Sources.size() == 1) {
    if (LoudnessValue(*Sources.front(), QStringLiteral("ReplayGainTrackGain")).isEmpty()) {
      tags.Add(QStringLiteral("ReplayGainTrackGain"), gain);
      tags.Add(QStringLiteral("ReplayGainTrackPeak"), peak);
    }
    return tags;
  }
  const QString album = LoudnessValue(*Sources.front(), QStringLiteral("ReplayGainAlbumGain"));
  const bool shared =
      !album.isEmpty() && std::all_of(Sources.begin(), Sources.end(), [&](const TTagSet *set) {
        // Compared as text, so "-3.7 dB" and "-3.70 dB" count as different albums.
        return LoudnessValue(*set, QStringLiteral("ReplayGainAlbumGain")) == album;
      });
  if (shared)
    return tags;
  tags.Add(QStringLiteral("ReplayGainTrackGain"), gain);
  tags.Add(QStringLiteral("ReplayGainTrackPeak"), peak);
  tags.Add(QStringLiteral("ReplayGainAlbumGain"), gain);
  tags.Add(QStringLiteral("ReplayGainAlbumPeak"), peak);
  return tags;
}
