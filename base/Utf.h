#pragma once
#include <string>
#include <string_view>

// What the UTF-8 decoder does with bytes that are not well-formed UTF-8.
enum class TUtf8Errors {
  // Each bad sequence becomes U+FFFD and decoding goes on; overlong forms, surrogates and
  // numbers past U+10FFFF count as bad.
  Replace,
  // The tag readers' rule: any byte from 0x80 opens a sequence (two bytes with bit 5 clear,
  // else three; four from 0xF0), the number assembled is taken as it comes, cut to 16 bits
  // below four bytes; decoding ends where a sequence breaks off.
  Stop,
};

std::u16string Utf8ToUtf16(std::string_view text, TUtf8Errors errors = TUtf8Errors::Replace);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
