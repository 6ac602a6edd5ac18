/*
 * Holds a count as a file's length: Set does nothing until Make has created the file, and Clear
 * runs before each Make and at destruction.
 */
#include "engine/SpareCores.h"

#include <QFile>
#include <algorithm>

#include "platform/Files.h"
#include "platform/RunFolder.h"

TSpareCores::TSpareCores() = default;

TSpareCores::~TSpareCores() { Clear(); }

bool TSpareCores::Make() {
  Clear();
  QString error;
  folder_ = RunFolder::Acquire(error);
  if (folder_)
    file_ = CreateTempFile(QStringLiteral("~ÑQ"), folder_->Path());
  return !file_.isEmpty();
}

// A negative Count becomes 0. count_ changes only when the resize succeeds, so after a failure the
// same Count is tried again.
void TSpareCores::Set(int Count) {
  Count = std::max(0, Count);
  if (file_.isEmpty() || Count == count_)
    return;
  // Only the length counts; the bytes are never read.
  if (QFile::resize(file_, Count))
    count_ = Count;
}

void TSpareCores::Clear() {
  if (!file_.isEmpty() && FileExists(file_))
    QFile::remove(file_);
  file_.clear();
  folder_.reset();
  count_ = 0;
}
