#pragma once
// The Vorbis comments and pictures of a FLAC file, read through TagLib: the values come as
// stored, whatever they hold (newlines, escape sequences, any length).
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "platform/TagPicture.h"

class TFlacTag {
public:
  // False when the file can't be opened or is no FLAC file; nothing is read then.
  bool LoadFromFile(const QString &FileName);

  // Every value of the comment Name (any letter case), in the file's order.
  QStringList Values(const QString &Name) const;
  const std::vector<TTagPicture> &Pictures() const { return pictures_; }

private:
  std::map<QString, QStringList> fields_; // by upper-case name
  std::vector<TTagPicture> pictures_;
};
