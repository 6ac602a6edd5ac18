#pragma once
// The encoder's three rate modes: the constant bitrates on offer, the bounds of the target
// bitrate and quality entries, and the options each mode hands the encoder. The window and
// the command-line driver both take them from here.
#include <QString>
#include <QStringList>
#include <array>

// Constant bitrates in kbit/s, in the order they are listed.
inline constexpr std::array<int, 10> ConstantBitrates{33,  66,  100, 128, 146,
                                                      192, 238, 285, 332, 381};
// The entry that stands for no choice, or a choice outside the list: 192.
inline constexpr int DefaultBitrateIndex = 5;
inline constexpr int MinTargetBitrate = 33;
inline constexpr int MaxTargetBitrate = 381;
// The target quality is 0. followed by at most this many digits.
inline constexpr int MaxQualityDigits = 2;

// ConstantBitrates as decimal texts.
QStringList ConstantBitrateTexts();
// "-cbr " + Kbps + "000", so "192" gives a constant 192000 bit/s.
QString ConstantBitrateOptions(const QString &Kbps);
// "-br " + Kbps + "000".
QString TargetBitrateOptions(const QString &Kbps);
// "-q 0." + Digits, so "50" is a quality of 0.50 and "7" one of 0.7.
QString QualityOptions(const QString &Digits);
