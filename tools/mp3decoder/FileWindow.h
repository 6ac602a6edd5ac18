#pragma once
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

// A file read as a stream through a window of its bytes, so that walking its frames, a seek
// and a small read each, costs a system call only when the walk leaves the window. A file
// cut meanwhile just ends sooner. Empty when the file can't be opened.
class FileWindow : public std::streambuf {
public:
  explicit FileWindow(const std::string &path);
  ~FileWindow() override;
  FileWindow(const FileWindow &) = delete;
  FileWindow &operator=(const FileWindow &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }

protected:
  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
  void Fill(uint64_t at);
  uint64_t Position() const { return start_ + uint64_t(gptr() - eback()); }

  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<char> window_;
  uint64_t start_ = 0; // where in the file the window begins
};
