#pragma once
// Names in the order file managers list them: numbers by value (2 before 10), case ignored.
#include <QStringList>

void SortNaturally(QStringList &names);
