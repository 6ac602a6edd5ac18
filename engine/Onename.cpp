#include "engine/Onename.h"

#include "platform/Files.h"

QString TOneName::UniqueName() const {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  const QString ext = dot > slash ? Name.mid(dot) : QString();
  const QString rest = Name.left(Name.size() - ext.size());
  QString candidate = Name;
  for (long n = 1; FileExists(candidate); ++n)
    candidate = rest + u'-' + QString::number(n) + ext;
  return candidate;
}
