#pragma once
// The registry editor's export format ("Windows Registry Editor Version 5.00"), read and
// written. Reading is tolerant and takes time in step with the file's size: a bad line (torn,
// garbled, beyond the limits of platform/RegistryKeys.h) is skipped, the whole lines still
// count; a later line of the same name wins, as on import.
#include "platform/RegistryKeys.h"

#include <QByteArray>
#include <QString>

#include <optional>

// True when text holds a character that can't stand inside quotes (line breaks and the like).
bool HasControl(const QString &text);

// The keys of data; nothing, with the reason in refused, for a file beyond MaxRegKeys or
// MaxRegValues.
// The line of one value as the file holds it.
QString FormatRegValue(const TRegValue &value);

// True when data is empty or begins with the editor's header line: what the program writes.
bool LooksLikeRegistryText(const QByteArray &data);

std::optional<TRegKeys> ParseRegistryText(const QByteArray &data, QString &refused);
QByteArray FormatRegistryText(const TRegKeys &keys);
