/*
 * Reads a typed bitrate as kbit/s with one pattern and picks the closest entry of the constant
 * bitrate list.
 */
#include "cli/RateValue.h"

#include <QRegularExpression>
#include <cmath>

#include "engine/Rates.h"

std::optional<double> ReadKbps(const QString &Text) {
  static const QRegularExpression form(
      QStringLiteral("^([0-9]{1,7}(?:\\.[0-9]+)?)(k(?:bps|b/s|bit/s)?)?$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = form.match(Text);
  if (!match.hasMatch())
    return std::nullopt;
  const double value = match.captured(1).toDouble();
  // Without a unit a figure of a thousand or more can only be bit/s.
  return match.hasCaptured(2) || value < 1000 ? value : value / 1000;
}

QString NearestConstantBitrate(double Kbps) {
  int best = ConstantBitrates.front();
  // The <= lets a later entry win a tie, which is the higher one only while the list ascends: with
  // 128 and 160 as neighbours, 144 gives 160.
  for (int rate : ConstantBitrates)
    if (std::abs(rate - Kbps) <= std::abs(best - Kbps))
      best = rate;
  return QString::number(best);
}
