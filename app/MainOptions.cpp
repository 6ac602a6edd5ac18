// The options: bitrate modes, the two number entries and their checks, the conversion type
// and "Always on Top".
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/Main.h"

void TMainForm::rdbtnFreeBitrateClick() { ApplyRateMode(); }

void TMainForm::SelectRateMode(int Mode) {
  // Checking a button that was not checked raises the bitrate-mode handler.
  if (Mode == 1)
    rdbtnFreeBitrate->setChecked(true);
  else if (Mode == 2)
    rdbtnQuality->setChecked(true);
  else
    rdbtnCBR->setChecked(true);
}

void TMainForm::ediQualityChange() {
  if (ediQuality->text().length() > MaxQualityDigits)
    ediQuality->setText(QString());
}

void TMainForm::ediFreeBitrateChange() {
  if (ediFreeBitrate->text().length() > 3)
    ediFreeBitrate->setText(QString());
}

void TMainForm::ValidateEntries() {
  if (ediQuality->text().isEmpty())
    ediQuality->setText(QStringLiteral("50"));
  bool number = false;
  ediFreeBitrate->text().toInt(&number);
  // A text that is not a whole number (pasted, or from the settings) counts as empty.
  if (ediFreeBitrate->text().isEmpty() || !number)
    ediFreeBitrate->setText(QStringLiteral("128"));
  if (ediFreeBitrate->text().toInt() < MinTargetBitrate)
    ediFreeBitrate->setText(QString::number(MinTargetBitrate));
  if (ediFreeBitrate->text().toInt() > MaxTargetBitrate)
    ediFreeBitrate->setText(QString::number(MaxTargetBitrate));
}

void TMainForm::cmbxConvertChange(int Index) { ConvertMode = Index; }

void TMainForm::chbxOnTopClick() { ApplyOnTop(); }

void TMainForm::ApplyOnTop() {
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, chbxOnTop->isChecked());
  // Changing a window flag hides the window; bring it back where it was.
  if (shown)
    show();
  if (!Running)
    InstallMessageHook();
  setAcceptDrops(true);
}
