#pragma once
// What the job reads from the encoder's screen: the words of a row, and the share of the
// run's playing time its seconds row ("Processed 15 seconds...") tells of.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Words of an encoder row: blanks and commas separate them, a run of blanks counts once, and
// a part in double quotes is one word without its quotes.
QStringList SplitWords(const QString &Row);

// The percentage, 0 to 100, of TotalSeconds that the last of Rows reports as processed; none
// while the banner is still on the screen, for a row that is no seconds row, or without a
// total.
std::optional<std::int32_t> EncoderPercent(const QStringList &Rows, std::int32_t TotalSeconds);
