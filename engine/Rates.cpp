/*
 * Builds the encoder's rate options by joining text alone, with no parsing or range check, so the
 * header's bounds have to be applied before these calls.
 */
#include "engine/Rates.h"

QStringList ConstantBitrateTexts() {
  QStringList texts;
  for (int rate : ConstantBitrates)
    texts.append(QString::number(rate));
  return texts;
}

QString ConstantBitrateOptions(const QString &Kbps) {
  return QStringLiteral("-cbr ") + Kbps + QStringLiteral("000");
}

QString TargetBitrateOptions(const QString &Kbps) {
  return QStringLiteral("-br ") + Kbps + QStringLiteral("000");
}

QString QualityOptions(const QString &Digits) { return QStringLiteral("-q 0.") + Digits; }
