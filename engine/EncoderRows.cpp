/*
 * Splits a screen row into words and turns the second word of the last row, a count of seconds,
 * into a percentage of the playing time.
 */
#include "engine/EncoderRows.h"

#include <algorithm>
#include <cmath>

namespace {
bool IsBlank(QChar c) { return c.unicode() <= 32; }
} // namespace

QStringList SplitWords(const QString &Row) {
  QStringList words;
  qsizetype i = 0;
  const qsizetype n = Row.size();
  while (i < n && IsBlank(Row[i]))
    ++i;
  while (i < n) {
    QString word;
    while (i < n && !IsBlank(Row[i]) && Row[i] != u',') {
      if (Row[i] == u'"') {
        ++i;
        while (i < n) {
          if (Row[i] == u'"') {
            // A doubled quote inside quotes stands for one quote and does not end the quoted part.
            if (i + 1 < n && Row[i + 1] == u'"') {
              word += u'"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          word += Row[i++];
        }
      } else {
        word += Row[i++];
      }
    }
    words.append(word);
    while (i < n && IsBlank(Row[i]))
      ++i;
    // Takes one comma per word, so "a,,b" gives a, an empty word and b, while a comma at the end
    // adds nothing.
    if (i < n && Row[i] == u',') {
      ++i;
      while (i < n && IsBlank(Row[i]))
        ++i;
    }
  }
  return words;
}

std::optional<std::int32_t> EncoderPercent(const QStringList &Rows, std::int32_t TotalSeconds) {
  if (Rows.size() <= 5)
    return std::nullopt;
  const QStringList words = SplitWords(Rows.last());
  if (words.size() < 2 || words[1].isEmpty())
    return std::nullopt;
  const QString &figure = words[1];
  // Digits only, since toLongLong would also take a sign.
  if (!std::all_of(figure.begin(), figure.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
    return std::nullopt;
  bool ok = false;
  const qlonglong seconds = figure.toLongLong(&ok);
  if (!ok || seconds > INT32_MAX || TotalSeconds <= 0)
    return std::nullopt;
  // Adding 0.5 before the cut rounds to the nearest: 15 of 200 seconds is 7.5, shown as 8. The
  // clamp holds a count beyond the total at 100.
  const double value = std::clamp(double(seconds) * 100.0 / TotalSeconds + 0.5, 0.0, 100.0);
  return static_cast<std::int32_t>(std::trunc(value));
}
