// Adding files without a drag: the File menu and the names given on the command line. Both
// go through the drop handler, so they meet the same checks and messages as a drop.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <utility>

#include "app/AppEnvironment.h"
#include "app/Dialogs.h"
#include "app/Main.h"
#include "app/NaturalOrder.h"
#include "engine/CueSheets.h"
#include "engine/SourceFactory.h"

void TMainForm::mnuAddFilesClick() {
  TOpenDialogRequest request;
  request.Title = QStringLiteral("Add Files");
  request.InitialDir = addFolder_.isEmpty() ? QDir::homePath() : addFolder_;
  QStringList patterns;
  for (const QString &ext : SourceExtensions())
    patterns << u'*' + ext;
  for (const QString &ext : SourceExtensions())
    patterns << u'*' + ext.toUpper();
  patterns << QStringLiteral("*") + QLatin1String(CueSheetExt)
           << QStringLiteral("*") + QString::fromLatin1(CueSheetExt).toUpper();
  request.Filters = {QStringLiteral("Audio files (") + patterns.join(u' ') + u')',
                     QStringLiteral("All files (*)")};
  QStringList names = RunOpenDialog(Env.OpenDialog, this, request);
  if (names.isEmpty())
    return;
  addFolder_ = QFileInfo(names.first()).absolutePath();
  // The dialog gives its selection in its own order; an album's tracks go in by number.
  SortNaturally(names);
  DropFiles(names);
}

void TMainForm::mnuAddFolderClick() {
  TOpenDialogRequest request;
  request.Title = QStringLiteral("Add Folder");
  request.InitialDir = addFolder_.isEmpty() ? QDir::homePath() : addFolder_;
  request.Folder = true;
  const QStringList names = RunOpenDialog(Env.OpenDialog, this, request);
  if (names.isEmpty())
    return;
  addFolder_ = QFileInfo(names.first()).absolutePath();
  DropFiles(names);
}

void TMainForm::mnuQuitClick() { close(); }

void TMainForm::OpenOnStart(const QStringList &Names) { startupFiles_ = Names; }

void TMainForm::OpenFromOtherStart(const QStringList &Names) {
  if (isMinimized())
    showNormal();
  raise();
  activateWindow();
  // Before the first activation, or while a run goes on, they wait their turn.
  startupFiles_ += Names;
  if (activated_ && !Running && !startupFiles_.isEmpty())
    DropFiles(std::exchange(startupFiles_, {}));
}

QStringList TMainForm::NamesFromArguments(const QStringList &Arguments) {
  QStringList names;
  for (const QString &argument : Arguments) {
    // "Open With" may hand over URLs; only local ones name files here.
    const QUrl url(argument);
    if (url.scheme() == QLatin1String("file"))
      names << url.toLocalFile();
    else
      names << QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
  }
  return names;
}
