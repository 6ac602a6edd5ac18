#pragma once
// The registry editor's export format ("Windows Registry Editor Version 5.00"), read and
// written. Reading is tolerant: a bad line (torn, garbled) is skipped, the whole lines
// still count; a later line of the same name wins, as on import.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger };

struct TRegValue {
  QString Name; // as first written
  TRegDataType Type = TRegDataType::rdUnknown;
  std::int32_t Number = 0;
  // The text of a string; for rdUnknown the data as it stood in the file, kept for rewriting.
  QString Text;
};

struct TRegKey {
  QString Root;
  QString Path; // below the root, as first written
  std::vector<TRegValue> Values;
};

using TRegKeys = std::vector<TRegKey>;

// Names compare without regard to letter case, as on import.
bool SameRegName(const QString &a, const QString &b);
// path with empty parts and the outer '\' dropped.
QString NormalRegKey(const QString &path);
// True when text holds a character that can't stand inside quotes (line breaks and the like).
bool HasControl(const QString &text);

// The key path below root, made with its missing parents; the key itself.
TRegKey &EnsureRegKey(TRegKeys &keys, const QString &root, const QString &path);
// Stores value in key, in place of one of the same name (whose spelling stays).
void StoreRegValue(TRegKey &key, TRegValue value);

TRegKeys ParseRegistryText(const QByteArray &data);
QByteArray FormatRegistryText(const TRegKeys &keys);
