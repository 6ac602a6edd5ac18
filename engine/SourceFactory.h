#pragma once
// Which source kind serves which file extension.
#include <QString>

#include "sources/Base.h"

// A new source for a lower-cased extension with its dot (".wav"); null for any other.
TBase *NewSourceForExt(const QString &Ext, const TEnvironment &Env);
