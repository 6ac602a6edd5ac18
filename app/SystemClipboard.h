#pragma once
// The desktop's clipboard behind the job's clipboard interface.
#include "engine/Clipboard.h"

class TSystemClipboard : public TClipboard {
public:
  QString GetText() override;
  void SetText(const QString &Text) override;
  void Clear();
};
