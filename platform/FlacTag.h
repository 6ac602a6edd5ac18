#pragma once
// The Vorbis comments of a FLAC file, read through TagLib: the values come as
// stored, whatever they hold (newlines, escape sequences, any length).
#include <QString>
#include <QStringList>
#include <map>

class TFlacTag {
public:
  // False when the file can't be opened or is no FLAC file; nothing is read then.
  bool LoadFromFile(const QString &FileName);

  // Every value of the comment Name (any letter case), in the file's order.
  QStringList Values(const QString &Name) const;

private:
  std::map<QString, QStringList> fields_; // by upper-case name
};
