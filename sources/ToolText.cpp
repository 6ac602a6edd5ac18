/*
 * Reads text by hand, one function taking a strict whole number and the other cutting a row into
 * items.
 */
#include "sources/ToolText.h"

#include <limits>

bool ReadDecimal(QStringView Text, int &Value) {
  qsizetype i = 0;
  while (i < Text.size() && Text[i] == u' ')
    ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+'))
    negative = Text[i++] == u'-';
  if (i == Text.size())
    return false;
  long long number = 0;
  for (; i < Text.size(); ++i) {
    const char16_t c = Text[i].unicode();
    if (c < u'0' || c > u'9')
      return false;
    number = number * 10 + (c - u'0');
    // Stopping here keeps a long run of digits from overflowing number, yet lets 2147483648 pass,
    // which is needed for -2147483648.
    if (number > std::numeric_limits<int>::max() + 1LL)
      return false;
  }
  number = negative ? -number : number;
  // Without a minus sign 2147483648 is one too many for an int.
  if (number > std::numeric_limits<int>::max())
    return false;
  Value = static_cast<int>(number);
  return true;
}

QStringList SplitItems(QStringView Text) {
  auto separates = [](QChar c) { return c.unicode() <= u' ' || c == u','; };
  QStringList items;
  qsizetype i = 0;
  while (i < Text.size()) {
    if (separates(Text[i])) {
      ++i;
      continue;
    }
    QString item;
    // Quotes group only at the start of an item: a"b keeps its quote as text. A quoted item may be
    // empty, and without a closing quote it runs to the end of the row.
    if (Text[i] == u'"') {
      ++i;
      while (i < Text.size()) {
        if (Text[i] == u'"') {
          if (i + 1 < Text.size() && Text[i + 1] == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Text[i++];
      }
    } else {
      while (i < Text.size() && !separates(Text[i]))
        item += Text[i++];
    }
    items.append(item);
  }
  return items;
}
