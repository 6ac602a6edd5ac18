#include "engine/Onename.h"

#include <QFile>
#include <sys/stat.h>

namespace {
// Any entry takes the name: the encoder writes no file over a folder or a link, dangling or
// not, so only a name where nothing is at all is free.
bool NameTaken(const QString &Path) {
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}
} // namespace

QString TOneName::UniqueName() const {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  const QString ext = dot > slash ? Name.mid(dot) : QString();
  const QString rest = Name.left(Name.size() - ext.size());
  QString candidate = Name;
  for (long n = 1; NameTaken(candidate); ++n)
    candidate = rest + u'-' + QString::number(n) + ext;
  return candidate;
}
