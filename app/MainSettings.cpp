// The fifteen settings below HKEY_CURRENT_USER: restored at start-up, saved on the way out.
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <cstdint>

#include "app/AppEnvironment.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/WrapCheckBox.h"
#include "engine/Mp4.h"
#include "platform/Registry.h"

namespace {

bool AllDigits(const QString &text) {
  for (QChar c : text)
    if (c < u'0' || c > u'9')
      return false;
  return true;
}

// A text setting; one that is not made of digits reads as missing (the entries take digits only).
QString DigitsOrEmpty(const std::optional<QString> &value) {
  return value && AllDigits(*value) ? *value : QString();
}

// The sample rate as a text (auto, keep, 44100, 48000) or as the number 44100 or 48000;
// anything else is the default.
TSampleRate StoredSampleRate(const std::optional<QString> &Text, int Number) {
  TSampleRate rate = TSampleRate::Auto;
  if (!Text || !ParseSampleRate(*Text, rate))
    ParseSampleRate(QString::number(Number), rate);
  return rate;
}

} // namespace

void TMainForm::ReadFromRegistry() {
  TRegistry reg(Env.SettingsFile);
  bool open = reg.OpenKey(RegistryKey, false);
  if (const QString why = reg.Damage(); !why.isEmpty()) {
    // Kept aside rather than read: its lines are noise, and a file we may not replace would
    // cost a box at every quit. Said once, where the user looks after a run.
    const QString kept =
        reg.KeepDamagedAside(Env.Clock().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString text =
        QStringLiteral("The settings file ") + reg.FileName() +
        QStringLiteral(" could not be read (") + why +
        (kept.isEmpty() ? QStringLiteral(") nor kept aside (") + reg.Error() + QStringLiteral(");")
                        : QStringLiteral("); it was kept as ") + kept) +
        QStringLiteral(" and the defaults are used.");
    memError->setPlainText(text);
    PageControl1->setCurrentWidget(TabSheet2);
    open = false;
  }
  const auto readBool = [&](const char *name, bool fallback) {
    return open ? reg.ReadBool(QString::fromLatin1(name)).value_or(fallback) : fallback;
  };
  const auto readInt = [&](const char *name, int fallback, int low, int high) {
    // A stored number outside its range gets the default, like a missing one.
    const std::optional<std::int32_t> value =
        open ? reg.ReadInteger(QString::fromLatin1(name)) : std::nullopt;
    return value && *value >= low && *value <= high ? *value : fallback;
  };
  const auto readText = [&](const char *name) {
    return open ? reg.ReadString(QString::fromLatin1(name)) : std::nullopt;
  };

  chbxVerify->setChecked(readBool("verify", false));
  chbxUpdates->setChecked(readBool("update", true));
  chbxNameIsTag->setChecked(readBool("nametitle", true));
  chbxHint->setChecked(readBool("hints", true));
  lbxRate->setCurrentRow(readInt("rate", DefaultBitrateIndex, 0, int(ConstantBitrates.size()) - 1));
  dlgSave.FilterIndex = readInt("filterindex", 1, 1, 4);
  // Bounded to what a widget's geometry may hold before any sum is taken with them.
  int top = readInt("top", 50, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  int left = readInt("left", 50, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // A position off every screen would leave the window out of reach.
  if (!QGuiApplication::screenAt(QPoint(left + 40, top + 10))) {
    left = 50;
    top = 50;
  }
  move(left, top);
  RateMode = readInt("ratebtn", 0, INT32_MIN, INT32_MAX);
  chbxOnTop->setChecked(readBool("ontop", false));
  chbxExitDone->setChecked(readBool("exitod", false));
  StoredDay = readText("juliancount").value_or(QString());
  ediQuality->setText(DigitsOrEmpty(readText("quality")));
  ediFreeBitrate->setText(DigitsOrEmpty(readText("free")));
  ConvertMode = readInt("csindex", 0, 0, 1);
  // No control sets it; a value put into the settings by hand is kept, never written.
  Job->Jobs = readInt("jobs", 0, 0, 256);
  Job->CoverMax = readInt("covermax", 0, 0, 32767);
  Job->ReplayGain = readBool("replaygain", false);
  Job->SampleRate = StoredSampleRate(readText("samplerate"), readInt("samplerate", 0, 0, 48000));
  // Kept the same way: 0 converts a file that carries a cue sheet whole.
  EmbeddedCue = readBool("cue", true);

  if (StoredDay.isEmpty())
    StoredDay = QStringLiteral("10000");
  if (ediQuality->text().isEmpty())
    ediQuality->setText(QStringLiteral("33"));
  if (ediFreeBitrate->text().isEmpty())
    ediFreeBitrate->setText(QStringLiteral("126"));
  SelectRateMode(RateMode);
  reg.CloseKey();
}

void TMainForm::SaveToRegistry() {
  TRegistry reg(Env.SettingsFile);
  if (!reg.OpenKey(RegistryKey, true))
    throw ERegistryException("Failed to create key " + RegistryKey.toStdString() + " in " +
                             QFile::encodeName(reg.FileName()).toStdString() + ": " +
                             reg.Error().toStdString());
  reg.WriteBool(QStringLiteral("exitod"), chbxExitDone->isChecked());
  reg.WriteBool(QStringLiteral("hints"), chbxHint->isChecked());
  reg.WriteBool(QStringLiteral("nametitle"), chbxNameIsTag->isChecked());
  reg.WriteBool(QStringLiteral("ontop"), chbxOnTop->isChecked());
  reg.WriteBool(QStringLiteral("update"), chbxUpdates->isChecked());
  reg.WriteBool(QStringLiteral("verify"), chbxVerify->isChecked());
  reg.WriteString(QStringLiteral("juliancount"), CurrentDay);
  reg.WriteInteger(QStringLiteral("filterindex"), dlgSave.FilterIndex);
  reg.WriteInteger(QStringLiteral("rate"), lbxRate->currentRow());
  reg.WriteInteger(QStringLiteral("left"), x());
  reg.WriteInteger(QStringLiteral("top"), y());
  reg.WriteInteger(QStringLiteral("ratebtn"), RateMode);
  reg.WriteString(QStringLiteral("quality"), ediQuality->text());
  reg.WriteString(QStringLiteral("free"), ediFreeBitrate->text());
  reg.WriteInteger(QStringLiteral("csindex"), ConvertMode);
  reg.CloseKey();
}

void TMainForm::SaveSettingsQuietly() {
  // Destruction can't show an error; the close before it has already reported any.
  try {
    SaveToRegistry();
  } catch (const std::exception &) {
  }
}
