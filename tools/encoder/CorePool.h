#pragma once
#include <mutex>
#include <string>
#include <vector>

// The cores a run's encoders share beyond those each was started with. The job keeps the
// pool file as many bytes long as there are cores nobody uses, and a thread holds byte i as
// its core while i lies inside the file: an open file description's lock, so that the
// system lets go of it however the encoder ends.
class CorePool {
public:
  // Throws ToolError when the file can't be opened.
  explicit CorePool(const std::string &path);
  ~CorePool();
  CorePool(const CorePool &) = delete;
  CorePool &operator=(const CorePool &) = delete;

  // A core free now, or -1.
  int Take();
  // How many cores nobody holds now.
  int Free();
  // Whether `slot` is still a core of the pool; a thread whose core the job took back gives
  // it back when its piece of work is done.
  bool Keeps(int slot);
  void Give(int slot);

private:
  int Size();

  const int fd_;
  std::mutex mutex_;
  // This process's own locks: a lock of the same description over its own would succeed.
  std::vector<bool> held_;
};
