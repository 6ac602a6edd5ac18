#include "platform/Text.h"

// The locale's character set is UTF-8 on every system we run on, so "ANSI" and "OEM"
// are the same lossless encoding; the names stay apart because callers mean different things.

std::string UnicodeToAnsi(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString AnsiToUnicode(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string UnicodeToOem(const QString &text) { return UnicodeToAnsi(text); }

QString OemToUnicode(std::string_view bytes) { return AnsiToUnicode(bytes); }

std::string AnsiArgument(const QString &text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  return UnicodeToAnsi(nul < 0 ? text : text.left(nul));
}
