#pragma once
// A WAV source needs no decoding: its own file is the decoded file, and it is never removed.
#include "sources/Base.h"

class TWav : public TBase {
public:
  explicit TWav(const TEnvironment &Env);

  bool IsOwnFile(const QString &Name) override;
  void MakeTempName() override;
  bool Decode() override;
  bool StartDecode() override;
  void DeleteTempWav() override;
  void ReadTags() override;
};
