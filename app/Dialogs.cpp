/*
 * Shows the program's message boxes and file dialogs. The two Run functions first try the runner
 * they are given and fall back to a Qt dialog when it is empty, so callers handle one kind of
 * answer either way. MessageAt places its box relative to the owner's window and also serves the
 * other functions here for their warnings.
 */
#include "app/Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

QString TitleFor(QMessageBox::Icon icon) {
  switch (icon) {
  case QMessageBox::Critical:
    return QStringLiteral("Error");
  case QMessageBox::Question:
    return QStringLiteral("Confirm");
  case QMessageBox::Warning:
    return QStringLiteral("Warning");
  default:
    return QStringLiteral("Vorlix");
  }
}

// Runs one dialog object until it is cancelled or names a file in an existing folder. A cancel
// returns the default answer, whose Accepted is false.
TSaveDialogAnswer ShowFileDialog(QWidget *owner, const TSaveDialogRequest &request) {
  QFileDialog dialog(owner, request.Title, request.InitialDir);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The job never overwrites: it picks a free name beside an existing file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilters(request.Filters);
  // FilterIndex counts from 1 and the list from 0: index 2 selects Filters.at(1). A number outside
  // the list leaves the dialog's own choice.
  if (request.FilterIndex >= 1 && request.FilterIndex <= request.Filters.size())
    dialog.selectNameFilter(request.Filters.at(request.FilterIndex - 1));
  dialog.selectFile(request.FileName);
  TSaveDialogAnswer answer;
  // The same dialog is executed again after the warning, which is what keeps the user's entry.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return answer;
    // The run could only fail there; the user chooses again, with the name as typed.
    const QString folder = QFileInfo(dialog.selectedFiles().constFirst()).absolutePath();
    if (QFileInfo(folder).isDir())
      break;
    MessageAt(owner, QMessageBox::Warning,
              QStringLiteral("The folder does not exist:\n") + QDir::toNativeSeparators(folder),
              QMessageBox::Ok, 190, 140);
  }
  answer.Accepted = true;
  answer.FileName = dialog.selectedFiles().constFirst();
  // Back to counting from 1: the second filter is found at 1 and gives 2. A filter not in the list
  // gives -1 + 1 = 0, which is then raised to 1.
  answer.FilterIndex = static_cast<int>(request.Filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (answer.FilterIndex < 1)
    answer.FilterIndex = 1;
  return answer;
}

} // namespace

QMessageBox::StandardButton MessageAt(QWidget *owner, QMessageBox::Icon icon, const QString &text,
                                      QMessageBox::StandardButtons buttons, int dx, int dy) {
  QMessageBox box(icon, TitleFor(icon), text, buttons, owner);
  // Texts can hold file names and error messages; as plain text, angle brackets in them are not
  // taken for markup.
  box.setTextFormat(Qt::PlainText);
  if (owner) {
    // The owner may be a control inside the window, so the offset is taken from its top-level
    // window, frame included. With the frame at (100, 50), an offset of (220, 140) puts the box at
    // (320, 190). Without an owner Qt chooses the place.
    const QWidget *window = owner->window();
    box.move(window->frameGeometry().topLeft() + QPoint(dx, dy));
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowMessage(QWidget *owner, const QString &text) {
  QMessageBox box(QMessageBox::NoIcon, TitleFor(QMessageBox::NoIcon), text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

TSaveDialogAnswer RunSaveFileDialog(const TSaveDialogRunner &runner, QWidget *owner,
                                    const TSaveDialogRequest &request) {
  if (runner)
    return runner(owner, request);
  return ShowFileDialog(owner, request);
}

QStringList RunOpenDialog(const TOpenDialogRunner &runner, QWidget *owner,
                          const TOpenDialogRequest &request) {
  if (runner)
    return runner(owner, request);
  if (request.Folder) {
    const QString folder =
        QFileDialog::getExistingDirectory(owner, request.Title, request.InitialDir);
    // A cancelled dialog gives an empty string, which must become an empty list and not a list
    // holding one empty name.
    return folder.isEmpty() ? QStringList() : QStringList(folder);
  }
  return QFileDialog::getOpenFileNames(owner, request.Title, request.InitialDir,
                                       request.Filters.join(QStringLiteral(";;")));
}

void OpenOrSay(QWidget *owner, const QString &url) {
  // Without a browser or viewer the desktop fails silently; the user would wait for nothing.
  if (!QDesktopServices::openUrl(QUrl(url)))
    MessageAt(owner, QMessageBox::Warning,
              QStringLiteral("No program could open the address:\n") + url, QMessageBox::Ok, 220,
              140);
}
