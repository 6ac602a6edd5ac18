#pragma once
// The program's modal boxes. Every message box is placed at a fixed offset from the main
// window's top-left corner; the save dialog goes through a function the caller may replace, so that
// a test can answer it.
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// Shows a modal message box whose top-left corner lies at the owner's top-left + (dx, dy),
// in screen coordinates. Answers the button pressed.
QMessageBox::StandardButton MessageAt(QWidget *owner, QMessageBox::Icon icon, const QString &text,
                                      QMessageBox::StandardButtons buttons, int dx, int dy);

// A plain box with an OK button, centred on the owner.
void ShowMessage(QWidget *owner, const QString &text);

// Asks the desktop to open url; when no program could, says so in a box at the owner's
// top-left + (220, 140).
void OpenOrSay(QWidget *owner, const QString &url);

struct TSaveDialogRequest {
  QString Title;
  QString InitialDir;
  QString FileName;    // the proposed name, without folder
  QStringList Filters; // descriptions with their patterns, in order
  int FilterIndex = 1; // counted from 1
};

struct TSaveDialogAnswer {
  bool Accepted = false;
  QString FileName;    // full name chosen
  int FilterIndex = 1; // the type selected when the dialog closed, counted from 1
};

using TSaveDialogRunner =
    std::function<TSaveDialogAnswer(QWidget *owner, const TSaveDialogRequest &)>;

struct TOpenDialogRequest {
  QString Title;
  QString InitialDir;
  bool Folder = false; // one folder; otherwise one or more files
  QStringList Filters; // descriptions with their patterns, in order (files only)
};

// The chosen names; empty when the user cancels.
using TOpenDialogRunner = std::function<QStringList(QWidget *owner, const TOpenDialogRequest &)>;

// Asks runner; an empty runner shows a file dialog.
QStringList RunOpenDialog(const TOpenDialogRunner &runner, QWidget *owner,
                          const TOpenDialogRequest &request);

// Asks runner; an empty runner shows a file dialog.
TSaveDialogAnswer RunSaveFileDialog(const TSaveDialogRunner &runner, QWidget *owner,
                                    const TSaveDialogRequest &request);
