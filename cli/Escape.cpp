/*
 * Rewrites bytes so that a terminal shows them and does not act on them. EscapeControls walks its
 * input once: a byte below 0x80 goes through AppendAscii, a longer sequence is checked by Sequence
 * and then copied whole or written in octal, and a byte that starts no valid sequence is escaped
 * alone. Nothing is kept between calls.
 */
#include "cli/Escape.h"

#include <cstdint>

namespace {
// Always three digits, so that a digit following in the text is not read as part of the escape:
// 0x1B gives \033.
void AppendOctal(std::string &Out, unsigned char Byte) {
  Out += '\\';
  Out += char('0' + (Byte >> 6));
  Out += char('0' + ((Byte >> 3) & 7));
  Out += char('0' + (Byte & 7));
}

void AppendAscii(std::string &Out, unsigned char Byte) {
  switch (Byte) {
  case '\a':
    Out += "\\a";
    return;
  case '\b':
    Out += "\\b";
    return;
  case '\t':
    Out += "\\t";
    return;
  case '\n':
    Out += "\\n";
    return;
  case '\v':
    Out += "\\v";
    return;
  case '\f':
    Out += "\\f";
    return;
  case '\r':
    Out += "\\r";
    return;
  // Doubled, so that a name holding the characters \033 differs from an escaped ESC.
  case '\\':
    Out += "\\\\";
    return;
  default:
    if (Byte < 0x20 || Byte == 0x7F)
      AppendOctal(Out, Byte);
    else
      Out += char(Byte);
  }
}

// The marks and controls of bidirectional text, and the line and paragraph separators: they
// turn or break what follows, so a name could make a line read as another.
bool Reorders(std::uint32_t Code) {
  return Code == 0x061C || Code == 0x200E || Code == 0x200F || (Code >= 0x2028 && Code <= 0x202E) ||
         (Code >= 0x2066 && Code <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at Bytes[At] with its code point, or 0.
std::size_t Sequence(std::string_view Bytes, std::size_t At, std::uint32_t &Code) {
  const auto lead = static_cast<unsigned char>(Bytes[At]);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
    Code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
    Code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
    Code = lead & 0x07;
  } else {
    return 0;
  }
  if (At + length > Bytes.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(Bytes[At + i]);
    if ((next & 0xC0) != 0x80)
      return 0;
    Code = Code << 6 | (next & 0x3F);
  }
  // Refuses overlong forms, values past the end of Unicode and surrogates: E0 80 AF decodes to
  // 0x2F, below the 0x800 that three bytes must reach.
  if (Code < min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
    return 0;
  return length;
}
} // namespace

std::string EscapeControls(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  for (std::size_t i = 0; i < Bytes.size();) {
    const auto byte = static_cast<unsigned char>(Bytes[i]);
    if (byte < 0x80) {
      AppendAscii(out, byte);
      ++i;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = Sequence(Bytes, i, code);
    // Steps over one byte only, so the next character is still read: C3 41 gives \303A.
    if (length == 0) {
      AppendOctal(out, byte);
      ++i;
      continue;
    }
    // C1 controls count in their two-byte form too: U+009B is C2 9B and gives \302\233.
    const bool hidden = (code >= 0x80 && code <= 0x9F) || Reorders(code);
    for (std::size_t k = 0; k < length; ++k) {
      if (hidden)
        AppendOctal(out, static_cast<unsigned char>(Bytes[i + k]));
      else
        out += Bytes[i + k];
    }
    i += length;
  }
  return out;
}
