#pragma once
// The ID3v2 tag of a file, read through TagLib and asked for by ID3v2.3 frame IDs. A frame of
// several values gives them joined with "; ".
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "platform/TagPicture.h"

class TID3v2Tag {
public:
  // 0 when a tag was read; 1 when the file can't be opened; 2 when it carries no ID3v2 tag.
  // Whatever the result, the texts asked for afterwards are those of this file only.
  int LoadFromFile(const QString &FileName);

  // The text of the first frame with this ID, empty when the tag or the frame is missing.
  // TCON gives the genre with numbers resolved to names, and TYER the year also for tags
  // that hold it as a recording time (TDRC).
  QString GetUnicodeText(const QString &FrameID) const;

  // The text of the first user text frame (TXXX) whose description is Description (any
  // letter case); empty when there is none.
  QString GetUserText(const QString &Description) const;

  // The pictures (APIC frames) in the tag's order.
  const std::vector<TTagPicture> &Pictures() const { return pictures_; }

  // The text of a comment frame: the first one without a description, else the first one;
  // its language code and description come back through the last two parameters.
  QString GetUnicodeComment(const QString &FrameID, char (&LanguageID)[3],
                            QString &Description) const;

private:
  struct CommentFrame {
    std::string Language;
    QString Description;
    QString Text;
  };
  std::map<std::string, QString> texts_;
  std::map<QString, QString> userTexts_; // by upper-case description
  std::vector<CommentFrame> comments_;
  QString genre_;
  std::vector<TTagPicture> pictures_;
};
