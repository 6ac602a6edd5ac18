#pragma once
// A FLAC source: decoded by flac.exe, its Vorbis comments read from the file.
#include "console/Cons.h"
#include "sources/Base.h"

class TFlac : public TBase {
public:
  explicit TFlac(const TEnvironment &Env);

  bool IsOwnFile(const QString &Name) override;
  bool StartDecode() override;
  void ReadTags() override;

  // The decoder's "NAME: 45% complete" row as Percent, on every read of the console.
  void ReadProgress(TCons &Runner);
};
