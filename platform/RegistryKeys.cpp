/*
 * Keeps keys and their values in vectors, which hold the order of the file, each with a hash
 * beside it from case-folded name to position. Lookups go through the hash; an addition appends to
 * the vector and records its former size as the position. Vector and hash must change together, or
 * lookups return the wrong entry.
 */
#include "platform/RegistryKeys.h"

#include <QStringList>

namespace {

QString Folded(const QString &name) { return name.toCaseFolded(); }

QString KeyIndex(const QString &root, const QString &path) {
  return Folded(root) + QLatin1Char('\\') + Folded(path);
}

} // namespace

bool SameRegName(const QString &a, const QString &b) { return Folded(a) == Folded(b); }

QString NormalRegKey(const QString &path) {
  return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

bool RegKeyFits(const QString &path) {
  // 31 separators make 32 levels, the deepest allowed.
  return path.size() <= MaxRegKeyPath && path.count(QLatin1Char('\\')) < MaxRegKeyDepth;
}

const TRegValue *TRegKey::Find(const QString &name) const {
  const auto found = index_.constFind(Folded(name));
  return found == index_.cend() ? nullptr : &values_[*found];
}

bool TRegKey::Store(TRegValue value) {
  const QString folded = Folded(value.Name);
  if (const auto found = index_.constFind(folded); found != index_.cend()) {
    TRegValue &old = values_[*found];
    value.Name = old.Name;
    old = std::move(value);
    return true;
  }
  // Checked only for new names, so a full key still takes new data for a value it holds.
  if (values_.size() >= MaxRegValues)
    return false;
  index_.insert(folded, values_.size());
  values_.push_back(std::move(value));
  return true;
}

void TRegKey::Remove(const QString &name) {
  const auto found = index_.constFind(Folded(name));
  if (found == index_.cend())
    return;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*found));
  // Erasing moves each later value down by one, so the recorded positions are rebuilt.
  index_.clear();
  for (std::size_t i = 0; i < values_.size(); ++i)
    index_.insert(Folded(values_[i].Name), i);
}

TRegKey *TRegKeys::Find(const QString &root, const QString &path) {
  const auto found = index_.constFind(KeyIndex(root, path));
  return found == index_.cend() ? nullptr : &keys_[*found];
}

const TRegKey *TRegKeys::Find(const QString &root, const QString &path) const {
  return const_cast<TRegKeys *>(this)->Find(root, path);
}

TRegKey *TRegKeys::Ensure(const QString &root, const QString &path) {
  if (TRegKey *key = Find(root, path))
    return key;
  // Parents of a key exist even when the file names only the key; each prefix is one step
  // longer than the last, so the path is walked once.
  std::vector<qsizetype> ends;
  for (qsizetype at = path.indexOf(QLatin1Char('\\')); at >= 0;
       at = path.indexOf(QLatin1Char('\\'), at + 1))
    ends.push_back(at);
  // For a\b\c the ends are 1, 3 and 5, giving the prefixes a, a\b and a\b\c.
  ends.push_back(path.size());
  std::vector<QString> missing;
  for (qsizetype end : ends) {
    QString prefix = path.left(end);
    if (!Find(root, prefix))
      missing.push_back(std::move(prefix));
  }
  // Counted before anything is added, so a refusal leaves no parents behind without their key.
  if (keys_.size() + missing.size() > MaxRegKeys)
    return nullptr;
  for (QString &prefix : missing) {
    index_.insert(KeyIndex(root, prefix), keys_.size());
    keys_.emplace_back(root, std::move(prefix));
  }
  // The full path was not found above and is the longest prefix, so it was added last.
  return &keys_.back();
}
