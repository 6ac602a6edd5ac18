#pragma once
// A Monkey's Audio source: decoded by mac.exe, its tags read by the program itself.
#include "console/Cons.h"
#include "sources/Apetag.h"
#include "sources/Base.h"

class TApe : public TBase {
public:
  explicit TApe(const TEnvironment &Env);

  bool IsOwnFile(const QString &Name) override;
  bool StartDecode() override;
  void ReadTags() override;

  // The decoder's "Progress: 42.5% ..." row as Percent, on every read of the console.
  void ReadProgress(TCons &Runner);
  // The tag fields and Tags from the tag values: the seven, the further items that have a
  // value, the cover; always true.
  bool BuildTags();

  TApeTagReader TagReader;
};
