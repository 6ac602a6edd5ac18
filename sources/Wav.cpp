#include "sources/Wav.h"

TWav::TWav(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Wav; }

bool TWav::IsOwnFile(const QString &Name) { return LowerExt(Name) == QStringLiteral(".wav"); }

void TWav::MakeTempName() { TempWavName = FileName; }

bool TWav::Decode() {
  MakeTempName();
  return true;
}

bool TWav::StartDecode() {
  MakeTempName();
  return false;
}

void TWav::DeleteTempWav() {}

void TWav::ReadTags() {
  if (!UseFileNameAsTitle)
    return;
  Title = NameAsTitle();
  TagValues[0] = Title;
  Tags.Add(QStringLiteral("Title"), Title);
}
