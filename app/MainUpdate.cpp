// The daily update check at the window's first activation.
#include <QCheckBox>

#include "app/AppEnvironment.h"
#include "app/Dialogs.h"
#include "app/Main.h"
#include "update/UpdateCheckThread.h"
#include "update/Updatecheck.h"
#include "update/version.h"

void TMainForm::CheckApplVersion(std::function<void()> Then) {
  CurrentDay = CurrentDayText(Env.Clock);
  if (!DayIsLater(CurrentDay, StoredDay) || !chbxUpdates->isChecked()) {
    Then();
    return;
  }
  // Today counts as checked before the network is tried, so a dead site costs one wait a day.
  StoredDay = CurrentDay;
  SaveToRegistry();
  const auto done = [this, Then = std::move(Then)](const UpdateCheckThread::TOutcome &outcome) {
    // A window closed meanwhile has nobody left to tell.
    if (!isVisible())
      return;
    // Like any error of an event handler: shown, and the tool check after it does not run.
    if (outcome.Error)
      std::rethrow_exception(outcome.Error);
    if (outcome.Result >= 0)
      MessageAt(this, QMessageBox::Information, outcome.Message, QMessageBox::Ok, 220, 140);
    Then();
  };
  updateCheck_ =
      std::make_unique<UpdateCheckThread>(VersionFileUrl(Env.MakerHost), FileVersion(),
                                          QString::fromStdString(Vers->ProductVersion), done);
}
