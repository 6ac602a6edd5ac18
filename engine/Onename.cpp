#include "engine/Onename.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "platform/Files.h"

namespace {
// Any entry takes the name: the encoder writes no file over a folder or a link, dangling or
// not, so only a name where nothing is at all is free.
bool NameTaken(const QString &Path) {
  struct stat st;
  return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// A run's claim on an output name, beside its temporary WAV files (and swept with them once
// its run has died).
QString ReservationFile(const QString &Path) {
  const QByteArray key = QCryptographicHash::hash(QFileInfo(Path).absoluteFilePath().toUtf8(),
                                                  QCryptographicHash::Sha256);
  return TempFolder() + QStringLiteral("~ÑQ") + QString::fromLatin1(key.toHex().left(20)) +
         QStringLiteral(".OUT");
}

// Another living run holds the name: its reservation file is there and locked.
bool ReservedElsewhere(const QString &Path) {
  const QString file = ReservationFile(Path);
  if (!FileExists(file))
    return false;
  LockedFile probe;
  return !probe.Lock(file);
}
} // namespace

QString TOneName::Candidate(long N) const {
  if (N == 0)
    return Name;
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  const QString ext = dot > slash ? Name.mid(dot) : QString();
  return Name.left(Name.size() - ext.size()) + u'-' + QString::number(N) + ext;
}

QString TOneName::UniqueName() const {
  long n = 0;
  while (NameTaken(Candidate(n)) || ReservedElsewhere(Candidate(n)))
    ++n;
  return Candidate(n);
}

QString TOneName::Reserve() {
  Release();
  for (long n = 0;; ++n) {
    const QString candidate = Candidate(n);
    if (NameTaken(candidate))
      continue;
    const QString file = ReservationFile(candidate);
    if (!reservation_.Lock(file, true)) {
      if (FileExists(file))
        continue;          // held by another run
      return UniqueName(); // no reservation to be had here
    }
    if (!NameTaken(candidate)) // a file may have come between the test and the lock
      return candidate;
    reservation_.Remove();
  }
}

void TOneName::Release() { reservation_.Remove(); }
