#pragma once
// The cores of a run that none of its tools was given, shared by the encoders that run side
// by side: a file in the run's own temporary folder whose length is their count. Each encoder
// takes a core by locking one of its bytes while the byte lies inside the file (the encoder's
// CorePool), so a file started on one core spreads over the cores the others leave.
#include <QString>
#include <memory>

class RunFolder;

class TSpareCores {
public:
  TSpareCores();
  ~TSpareCores();
  TSpareCores(const TSpareCores &) = delete;
  TSpareCores &operator=(const TSpareCores &) = delete;

  // Makes the file, with no spare core; false when it can't be made (the encoders then keep
  // the cores they were started with).
  bool Make();
  // Empty until made.
  const QString &File() const { return file_; }
  // The cores nobody uses now, taken back from the encoders as their pieces of work end.
  void Set(int Count);
  // Removes the file and lets go of the folder.
  void Clear();

private:
  std::shared_ptr<RunFolder> folder_;
  QString file_;
  int count_ = 0;
};
