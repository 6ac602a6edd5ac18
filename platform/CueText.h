#pragma once
// The reader of a cue sheet's text, line by line; it never throws.
#include <QString>

#include "platform/CueDraft.h"

// Where names the sheet in messages: "Where:12: reason". An embedded sheet lies inside its
// own audio file, so its tracks may come before any FILE line and it may name one file only.
// A line that can't be read ends the reading with Error set; unknown commands are passed by.
TCueDraft ReadCueText(const QString &Text, const QString &Where, bool Embedded);
