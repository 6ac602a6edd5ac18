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

// Windows-1252: Latin-1 with printable characters in place of most C1 controls; the five
// bytes it leaves unassigned stay the C1 controls of their number.
QString Windows1252ToUnicode(std::string_view bytes);
// A text file written by any program of its day: UTF-8 or UTF-16 (either byte order) after
// its byte-order mark, else UTF-8 when the bytes are well-formed, else Windows-1252. The
// mark is not part of the text.
QString DecodeTextFile(std::string_view bytes);
// Text as a command line carries it: in the ANSI code page, ending at its first NUL (where
// the program's argument ends).
std::string AnsiArgument(const QString &text);
