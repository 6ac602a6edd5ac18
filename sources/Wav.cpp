#include "sources/Wav.h"

TWav::TWav(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Wav; }

// Either name holds any form of WAV file: what it is, its content says (TWavInfo).
bool TWav::IsOwnFile(const QString &Name) {
  const QString ext = LowerExt(Name);
  return ext == QStringLiteral(".wav") || ext == QStringLiteral(".w64");
}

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
