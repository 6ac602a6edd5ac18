#pragma once
// The code-page conversions the program names. Command lines and terminal rows are
// "ANSI", the FLAC tag tool's rows "OEM"; both are the locale's UTF-8 here, so the
// conversions are lossless for valid text.
#include <QString>
#include <string>
#include <string_view>

std::string UnicodeToAnsi(const QString &text);
QString AnsiToUnicode(std::string_view bytes);
std::string UnicodeToOem(const QString &text);
QString OemToUnicode(std::string_view bytes);

// Text as a command line carries it: in the ANSI code page, ending at its first NUL (where
// the program's argument ends).
std::string AnsiArgument(const QString &text);
