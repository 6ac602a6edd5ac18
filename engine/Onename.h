#pragma once
// Finds a free file name: Name itself, or Name with "-1", "-2"... before its extension.
#include <QString>

#include "platform/Event.h"

class TOneName : public TObject {
public:
  QString Name;
  QString UniqueName() const;
};
