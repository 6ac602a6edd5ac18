#pragma once
// The window's part of the environment: the engine's, with Qt's event loop as the pump, plus
// the maker's host and the file dialogs, which only the window asks for.
#include <QCoreApplication>
#include <QString>

#include "app/Dialogs.h"
#include "app/Maker.h"
#include "platform/Environment.h"

struct TAppEnvironment : TEnvironment {
  TAppEnvironment() {
    // The tools' wait loops keep the window alive through this pump.
    ProcessMessages = [] { QCoreApplication::processEvents(); };
  }

  // The host of the download pages, the help document, the product page and the version file.
  QString MakerHost = DefaultMakerHost();
  // Answers the save dialog; empty shows the file dialog.
  TSaveDialogRunner SaveDialog;
  // Answers "Add Files..." and "Add Folder..."; empty shows the file dialog.
  TOpenDialogRunner OpenDialog;
};
