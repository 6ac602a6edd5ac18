#pragma once
// The keys and values of a settings file in memory, found through hashes of their names (which
// ignore letter case, as on import), and the limits of what one file may hold.
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger };

// Limits of what the reader takes, far above any settings file of ours and low enough that a
// hostile file costs little. A longer line, or a key deeper or longer, is a bad line; a file
// with more keys, or more values in one key, is not ours and is refused whole.
inline constexpr qsizetype MaxRegLine = 64 * 1024; // characters, wrapped parts joined
inline constexpr qsizetype MaxRegKeyPath = 1024;   // characters below the root
inline constexpr qsizetype MaxRegKeyDepth = 32;    // levels below the root
inline constexpr std::size_t MaxRegKeys = 1024;    // in one file, parents counted
inline constexpr std::size_t MaxRegValues = 1024;  // in one key

struct TRegValue {
  QString Name; // as first written
  TRegDataType Type = TRegDataType::rdUnknown;
  std::int32_t Number = 0;
  // The text of a string; for rdUnknown the data as it stood in the file, kept for rewriting.
  QString Text;
};

// Names compare without regard to letter case, as on import.
bool SameRegName(const QString &a, const QString &b);
// path with empty parts and the outer '\' dropped.
QString NormalRegKey(const QString &path);
// True when a normal path lies within MaxRegKeyPath and MaxRegKeyDepth.
bool RegKeyFits(const QString &path);

class TRegKey {
public:
  TRegKey(QString root, QString path) : Root(std::move(root)), Path(std::move(path)) {}

  QString Root;
  QString Path; // below the root, as first written

  // In the order first written.
  const std::vector<TRegValue> &Values() const { return values_; }
  const TRegValue *Find(const QString &name) const;
  // Stores value in place of one of the same name (whose spelling stays); false when the name
  // is new and the key holds MaxRegValues already.
  bool Store(TRegValue value);
  void Remove(const QString &name);

private:
  std::vector<TRegValue> values_;
  QHash<QString, std::size_t> index_; // folded name -> position in values_
};

// The keys of every root in a file, in the order first named. A key found or made is valid
// until the next Ensure.
class TRegKeys {
public:
  TRegKey *Find(const QString &root, const QString &path);
  const TRegKey *Find(const QString &root, const QString &path) const;
  // The key path (normal, fitting) below root, made with its missing parents; nullptr when
  // that would pass MaxRegKeys.
  TRegKey *Ensure(const QString &root, const QString &path);

  std::size_t Size() const { return keys_.size(); }
  std::vector<TRegKey>::const_iterator begin() const { return keys_.begin(); }
  std::vector<TRegKey>::const_iterator end() const { return keys_.end(); }

private:
  std::vector<TRegKey> keys_;
  QHash<QString, std::size_t> index_; // folded root '\' folded path -> position in keys_
};
