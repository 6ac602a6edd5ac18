/*
 * Copies a FLAC file's comments and pictures into the object in one load, which first drops those
 * of the load before; lookups then work on the copies alone.
 */
#include "platform/FlacTag.h"

#include <QFile>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tfilestream.h>
#include <taglib/xiphcomment.h>

namespace {
QString ToQString(const TagLib::String &text) {
  const std::string bytes = text.to8Bit(true);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

bool TFlacTag::LoadFromFile(const QString &FileName) {
  fields_.clear();
  pictures_.clear();
  // Read-only: looking at the tags must never open the user's file for writing.
  TagLib::FileStream stream(QFile::encodeName(FileName).constData(), true);
  if (!stream.isOpen())
    return false;
  // The stream is declared first because the file reads through it and must be destroyed before
  // it; the last argument skips the audio properties.
  TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid())
    return false;
  if (TagLib::Ogg::XiphComment *comment = file.xiphComment(false))
    for (const auto &[name, values] : comment->fieldListMap()) {
      // Names that differ only in case share one list: Artist and ARTIST both add their values
      // under ARTIST.
      QStringList &list = fields_[ToQString(name).toUpper()];
      for (const TagLib::String &value : values)
        list.append(ToQString(value));
    }
  for (TagLib::FLAC::Picture *picture : file.pictureList()) {
    const TagLib::ByteVector data = picture->data();
    pictures_.push_back(TTagPicture::Of(data.data(), data.size(),
                                        picture->type() == TagLib::FLAC::Picture::FrontCover));
  }
  // A valid file without comments or pictures succeeds too, with both containers empty.
  return true;
}

QStringList TFlacTag::Values(const QString &Name) const {
  const auto found = fields_.find(Name.toUpper());
  return found == fields_.end() ? QStringList() : found->second;
}
