#include "platform/Id3v2Tag.h"

#include <QFile>
#include <algorithm>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

namespace {

QString ToQString(const TagLib::String &text) { return QString::fromStdString(text.to8Bit(true)); }

// TagLib files a version 2.3 year under TDRC and may add the date to it ("1998-05-03").
QString YearOf(const QString &recordingTime) {
  if (recordingTime.size() > 4 && recordingTime[4] == u'-') {
    bool digits = true;
    for (int i = 0; i < 4; ++i)
      digits = digits && recordingTime[i].isDigit();
    if (digits)
      return recordingTime.left(4);
  }
  return recordingTime;
}

// A frame of several values (ID3v2.4 separates them with a zero) reads as taggers show it.
QString JoinedValues(const TagLib::StringList &values) { return ToQString(values.toString("; ")); }

// Genres given by number are named and repeats left out, as TagLib's own genre() does.
QString GenreOf(const TagLib::StringList &values) {
  TagLib::StringList genres;
  for (TagLib::String value : values) {
    if (value.isEmpty())
      continue;
    bool number = false;
    const int n = value.toInt(&number);
    if (number && n >= 0 && n <= 255)
      value = TagLib::ID3v1::genre(n);
    if (std::find(genres.begin(), genres.end(), value) == genres.end())
      genres.append(value);
  }
  return JoinedValues(genres);
}

} // namespace

int TID3v2Tag::LoadFromFile(const QString &FileName) {
  texts_.clear();
  comments_.clear();
  userTexts_.clear();
  genre_.clear();
  pictures_.clear();

  // Read-only: looking at the tags must never open the user's file for writing.
  TagLib::FileStream stream(QFile::encodeName(FileName).constData(), true);
  if (!stream.isOpen())
    return 1;
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid() || !file.hasID3v2Tag())
    return 2;
  TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
  if (tag == nullptr)
    return 2;

  for (TagLib::ID3v2::Frame *frame : tag->frameList()) {
    const std::string id(frame->frameID().data(), frame->frameID().size());
    if (auto *comment = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame)) {
      const TagLib::ByteVector language = comment->language();
      comments_.push_back({std::string(language.data(), language.size()),
                           ToQString(comment->description()), ToQString(comment->text())});
    } else if (auto *user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame)) {
      // The description is the first of the frame's fields.
      TagLib::StringList values = user->fieldList();
      if (!values.isEmpty())
        values.erase(values.begin());
      userTexts_.try_emplace(ToQString(user->description()).toUpper(), JoinedValues(values));
    } else if (auto *text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(frame)) {
      texts_.try_emplace(
          id, id == "TCON" ? GenreOf(text->fieldList()) : JoinedValues(text->fieldList()));
    } else if (auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame)) {
      const TagLib::ByteVector data = picture->picture();
      pictures_.push_back(
          TTagPicture::Of(data.data(), data.size(),
                          picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover));
    }
  }
  if (const auto found = texts_.find("TCON"); found != texts_.end())
    genre_ = found->second;
  return 0;
}

QString TID3v2Tag::GetUnicodeText(const QString &FrameID) const {
  const std::string id = FrameID.toStdString();
  if (id == "TCON")
    return genre_;
  if (const auto found = texts_.find(id); found != texts_.end())
    return found->second;
  // A version 2.3 year reaches us renamed; a version 2.4 tag may still hold a TYER frame as
  // it stands, which the lookup above finds first.
  if (id == "TYER")
    if (const auto found = texts_.find("TDRC"); found != texts_.end())
      return YearOf(found->second);
  return {};
}

QString TID3v2Tag::GetUserText(const QString &Description) const {
  const auto found = userTexts_.find(Description.toUpper());
  return found == userTexts_.end() ? QString() : found->second;
}

QString TID3v2Tag::GetUnicodeComment(const QString &FrameID, char (&LanguageID)[3],
                                     QString &Description) const {
  LanguageID[0] = LanguageID[1] = LanguageID[2] = 0;
  Description.clear();
  if (FrameID != QStringLiteral("COMM") || comments_.empty())
    return {};
  const CommentFrame *chosen = &comments_.front();
  for (const CommentFrame &frame : comments_)
    if (frame.Description.isEmpty()) {
      chosen = &frame;
      break;
    }
  for (std::size_t i = 0; i < 3 && i < chosen->Language.size(); ++i)
    LanguageID[i] = chosen->Language[i];
  Description = chosen->Description;
  return chosen->Text;
}
