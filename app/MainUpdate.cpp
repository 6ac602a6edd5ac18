// The daily update check at the window's first activation.
#include <QCheckBox>

#include "app/Dialogs.h"
#include "app/Main.h"
#include "app/AppEnvironment.h"
#include "update/Http.h"
#include "update/VersionFileCheck.h"
#include "update/Updatecheck.h"
#include "update/version.h"

void TMainForm::CheckApplVersion() {
  THttp http;
  CurrentDay = CurrentDayText(Env.Clock);
  if (!DayIsLater(CurrentDay, StoredDay) || !chbxUpdates->isChecked())
    return;
  // Today counts as checked before the network is tried, so a dead site costs one wait a day.
  StoredDay = CurrentDay;
  SaveToRegistry();
  QString message;
  const int result = CheckVersionFile(http, VersionFileUrl(Env.MakerHost), FileVersion(),
                                      QString::fromStdString(Vers->ProductVersion), message);
  if (result >= 0)
    MessageAt(this, QMessageBox::Information, message, QMessageBox::Ok, 220, 140);
}
