/*
 * Hands out temporary files in one run folder, reads loudness blocks back from them and removes
 * them all together. The folder is taken at the first NewFile, and a failure to get it is tried
 * again at the next call.
 */
#include "engine/BlockFiles.h"

#include <QFile>

#include "platform/Files.h"
#include "platform/RunFolder.h"

TBlockFiles::TBlockFiles() = default;

TBlockFiles::~TBlockFiles() { Clear(); }

QString TBlockFiles::NewFile() {
  QString error;
  if (!folder_)
    folder_ = RunFolder::Acquire(error);
  if (!folder_)
    return QString();
  const QString file = CreateTempFile(QStringLiteral("~ÑQ"), folder_->Path());
  if (!file.isEmpty())
    files_.append(file);
  return file;
}

std::optional<LoudnessBlocks> TBlockFiles::Read(const QString &File) {
  QFile file(File);
  if (File.isEmpty() || !file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray text = file.readAll();
  LoudnessBlocks blocks;
  if (!ReadLoudnessBlocks(std::string_view(text.constData(), std::size_t(text.size())), blocks))
    return std::nullopt;
  return blocks;
}

void TBlockFiles::Clear() {
  for (const QString &file : std::as_const(files_))
    if (FileExists(file))
      QFile::remove(file);
  files_.clear();
  // Let go only after the files in it are removed; a later NewFile acquires a folder afresh.
  folder_.reset();
  active_ = false;
}
