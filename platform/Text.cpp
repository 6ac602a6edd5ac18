#include "platform/Text.h"

#include <QStringDecoder>
#include <array>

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

namespace {
// The bytes 0x80 to 0x9F.
constexpr std::array<char16_t, 32> Windows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The bytes as text in encoding; Failed tells whether any of them was not well-formed.
QString Decode(QStringDecoder::Encoding encoding, std::string_view bytes, bool *failed = nullptr) {
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  const QString text =
      decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (failed != nullptr)
    *failed = decoder.hasError();
  return text;
}
} // namespace

QString Windows1252ToUnicode(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    text.append(QChar(c >= 0x80 && c < 0xA0 ? Windows1252High[c - 0x80] : char16_t(c)));
  }
  return text;
}

QString DecodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return Decode(QStringDecoder::Utf8, bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE"))
    return Decode(QStringDecoder::Utf16LE, bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF"))
    return Decode(QStringDecoder::Utf16BE, bytes.substr(2));
  bool failed = false;
  const QString text = Decode(QStringDecoder::Utf8, bytes, &failed);
  return failed ? Windows1252ToUnicode(bytes) : text;
}

std::string AnsiArgument(const QString &text) {
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  return UnicodeToAnsi(nul < 0 ? text : text.left(nul));
}
