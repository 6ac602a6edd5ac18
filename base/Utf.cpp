/*
 * Converts between UTF-8 and UTF-16. Decoding takes a lead byte, gathers its continuation bytes
 * six bits at a time and appends one or two UTF-16 units; the error mode decides how lead bytes
 * are read and whether a bad sequence is replaced or ends the text. Encoding joins surrogate pairs
 * first, then writes one to four bytes.
 */
#include "base/Utf.h"

#include <cstdint>

namespace {

struct TLead {
  bool Valid = false;
  std::uint32_t Bits = 0;  // what the lead byte contributes
  std::size_t Follow = 0;  // continuation bytes expected
  std::uint32_t Least = 0; // smallest number the length may hold (Replace only)
};

TLead ReadLead(unsigned char c, TUtf8Errors errors) {
  if (c >= 0xF8)
    return {};
  if (c >= 0xF0)
    return {true, c & 0x07u, 3, 0x10000};
  // Bit 5 alone picks the length here, so even a continuation byte such as 0x80 opens a two-byte
  // sequence. Least stays 0 because this mode makes no check for overlong forms.
  if (errors == TUtf8Errors::Stop)
    return {true, c & 0x1Fu, (c & 0x20) ? 2u : 1u, 0};
  if (c >= 0xE0)
    return {true, c & 0x0Fu, 2, 0x800};
  if (c >= 0xC0)
    return {true, c & 0x1Fu, 1, 0x80};
  return {}; // a continuation byte where a character should start
}

bool WellFormed(std::uint32_t code, const TLead &lead) {
  // C0 80 assembles to 0, below the 0x80 that two bytes must reach, and is refused as overlong.
  return code >= lead.Least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

void AppendCode(std::u16string &out, std::uint32_t code, std::size_t follow) {
  // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00. The second test sends U+FFFD,
  // put in for a bad four-byte sequence, and overlong numbers to the single unit below.
  if (follow == 3 && code >= 0x10000) {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(code));
  }
}

void AppendUtf8(std::string &out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text, TUtf8Errors errors) {
  const bool replace = errors == TUtf8Errors::Replace;
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) {
      out.push_back(c);
      continue;
    }
    const TLead lead = ReadLead(c, errors);
    std::uint32_t code = lead.Bits;
    std::size_t done = 0;
    // The byte that fails the test is not consumed: in E2 82 41 the 41 is left to be read next as
    // "A".
    while (lead.Valid && done < lead.Follow && i < text.size() &&
           (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
      code = code << 6 | (static_cast<unsigned char>(text[i++]) & 0x3F);
      ++done;
    }
    const bool complete = lead.Valid && done == lead.Follow;
    if (!replace) {
      // What was decoded before the break is kept. The upper bound also keeps both surrogates in
      // AppendCode within their ranges.
      if (!complete || code > 0x10FFFF)
        return out;
      AppendCode(out, code, lead.Follow);
    } else {
      // A broken sequence ends before the byte that broke it, which starts afresh.
      AppendCode(out, complete && WellFormed(code, lead) ? code : 0xFFFD, lead.Follow);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600; the low half is then
      // skipped.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}
