#pragma once
// The update flow once the main window has decided to check.
#include "update/Http.h"

#include <QString>

// Sets the agent from fileVersion, fetches url, reads section [version] and compares.
// Returns -1 when no answer came (message left empty), else 0, 1 or 2 with its message text.
// May throw EConvertError (update/Updatecheck.h).
int CheckVersionFile(THttp &http, const QString &url, const QString &fileVersion,
                     const QString &productVersion, QString &message);
