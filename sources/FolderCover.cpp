/*
 * Lists the folder's readable files once and tries the nine names against that list in order of
 * preference, so the listing's own order does not decide between cover.png and folder.jpg.
 */
#include "sources/FolderCover.h"

#include <QDir>
#include <QFileInfo>

QString FolderCover(const QString &SourceFile) {
  const QDir folder = QFileInfo(SourceFile).absoluteDir();
  const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Readable);
  for (const char *name : {"cover", "folder", "front"})
    for (const char *ext : {".jpg", ".jpeg", ".png"}) {
      const QString wanted = QLatin1String(name) + QLatin1String(ext);
      for (const QFileInfo &file : files)
        if (file.fileName().compare(wanted, Qt::CaseInsensitive) == 0)
          return file.absoluteFilePath();
    }
  return QString();
}
