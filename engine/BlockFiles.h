#pragma once
// The files a separate run's encoders keep their loudness blocks in until the album step has
// read them: in the run's own temporary folder, each removed when the run ends, whichever way
// (a later run sweeps the folder of one that was killed).
#include <QStringList>
#include <memory>
#include <optional>

#include "base/LoudnessBlocks.h"

class RunFolder;

class TBlockFiles {
public:
  TBlockFiles();
  ~TBlockFiles();
  TBlockFiles(const TBlockFiles &) = delete;
  TBlockFiles &operator=(const TBlockFiles &) = delete;

  // From now until Clear the run's encoders keep their blocks.
  void Begin() { active_ = true; }
  bool Active() const { return active_; }
  // A new empty file for an encoder to write its blocks to; empty when none could be made.
  QString NewFile();
  // The blocks written to File; none when it holds none.
  static std::optional<LoudnessBlocks> Read(const QString &File);
  // Removes every file made, and lets go of the folder.
  void Clear();

private:
  bool active_ = false;
  std::shared_ptr<RunFolder> folder_;
  QStringList files_;
};
