#pragma once
#include <string>
#include <string_view>

// A file written where it will end up and shown under its name only when complete.
// Preferably an unnamed file in the target's folder (O_TMPFILE), so that even a killed
// process leaves nothing behind; on file systems without that, a hidden temporary name
// that is removed on every exit and on SIGTERM, SIGINT and SIGHUP (where the program has
// left those signals at their default). Failures throw FileError.
class AtomicFile {
public:
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  int Fd() const { return fd_; }
  // A path that opens the same file, for libraries that want a name.
  std::string ReopenPath() const;
  const std::string &Target() const { return target_; }

  // Writes all of data at the file's current position.
  void Write(std::string_view data);
  // Gives the file its name; refuses when that name exists already.
  void CommitNew(bool durable = true);
  // Replaces the target in one step, so readers see the old file or the new one.
  void CommitReplace(bool durable = true);

  // The hidden name beside `target` used where the file system has no unnamed files; it
  // fits the system's limit of one name however long the target's is.
  static std::string TempNameFor(const std::string &target);

private:
  void Flush(bool durable);
  void SyncFolder(bool durable) const;
  void NameBeside();
  void Close();
  std::string TempNameBeside() const;

  std::string target_;
  std::string folder_;
  std::string tempName_; // empty while the file is unnamed
  int fd_ = -1;
  bool committed_ = false;
};

// Replaces path by data through an AtomicFile, keeping an existing file's permission bits;
// missing folders on the way are made, readable by the owner only.
void ReplaceFileContents(const std::string &path, std::string_view data);
