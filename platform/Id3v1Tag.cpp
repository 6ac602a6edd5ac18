/*
 * Reads an ID3v1 tag into byte strings without judging their encoding; turning them into Unicode
 * is a separate step, left to the caller.
 */
#include "platform/Id3v1Tag.h"

#include <QFile>
#include <QStringDecoder>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>

namespace {

// TagLib holds ID3v1 texts as Latin-1 code points, so this gives back the stored bytes.
std::string Bytes(const TagLib::String &text) { return text.to8Bit(false); }

} // namespace

int TID3v1Tag::LoadFromFile(const QString &FileName) {
  *this = TID3v1Tag();
  TagLib::FileStream stream(QFile::encodeName(FileName).constData(), true);
  if (!stream.isOpen())
    return 1;
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid() || !file.hasID3v1Tag())
    return 2;
  const TagLib::ID3v1::Tag *tag = file.ID3v1Tag();
  if (tag == nullptr)
    return 2;
  Title = Bytes(tag->title());
  Artist = Bytes(tag->artist());
  Album = Bytes(tag->album());
  if (const unsigned year = tag->year(); year != 0)
    Year = std::to_string(year);
  Comment = Bytes(tag->comment());
  Genre = Bytes(tag->genre());
  Track = static_cast<unsigned char>(tag->track());
  return 0;
}

QString Id3v1TextToUnicode(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() only returns a proxy: the conversion to QString is what runs the decoder, so it must
  // come before hasError() is asked.
  const QString text =
      utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError())
    return text;
  // A byte 0xE9 followed by a space is not valid UTF-8, so the whole text is read again at one
  // character per byte, and that byte becomes é.
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
