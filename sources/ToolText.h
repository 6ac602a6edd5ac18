#pragma once
// Small readers for the figures that decoding tools print on their progress rows.
#include <QString>
#include <QStringList>
#include <QStringView>

// A whole decimal number: blanks in front allowed, then an optional sign and digits, nothing
// after them. False (Value untouched) for anything else or a number beyond int.
bool ReadDecimal(QStringView Text, int &Value);

// Splits a row into items: runs of blanks and control characters separate them, and so
// does a comma; double quotes group an item ("" inside quotes is one quote).
QStringList SplitItems(QStringView Text);
