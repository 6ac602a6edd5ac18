#pragma once
// The loudness the encoder measured (its row "Loudness: -14.23 LUFS, ReplayGain -3.77 dB,
// peak 0.987650") as the tags the tagger writes for the whole file, where the sources give
// none of their own.
#include <QStringList>
#include <vector>

#include "sources/TagSet.h"

// Rows: the encoder's. Sources: the tag sets of the file's chapters. One source without a
// track gain takes the measured track gain and peak; several that share no album gain take
// the measured values as both track and album values, the file being their album. Empty
// when nothing was measured or the sources give their own.
TTagSet MeasuredLoudness(const QStringList &Rows, const std::vector<const TTagSet *> &Sources);

// The value of the tag Name in Tags; empty when it has none.
QString LoudnessValue(const TTagSet &Tags, const QString &Name);
