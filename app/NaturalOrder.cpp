#include "app/NaturalOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

void SortNaturally(QStringList &names) {
  // The C locale's collation ignores the numeric mode; English rules stand in for it.
  const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(names.begin(), names.end(),
                   [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}
