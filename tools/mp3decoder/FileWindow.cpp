/*
 * Feeds a std::istream from a file through one buffer filled by pread. A read past the buffered
 * bytes loads a new window that begins at the current position, while a seek inside the window
 * only moves the get pointer. The stream position is start_ plus the offset in the get area, so
 * Fill sets both together.
 */
#include "tools/mp3decoder/FileWindow.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t WindowBytes = 1 << 20;
}

FileWindow::FileWindow(const std::string &path) : window_(WindowBytes) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0)
    size_ = uint64_t(info.st_size);
  setg(window_.data(), window_.data(), window_.data());
}

FileWindow::~FileWindow() {
  if (fd_ >= 0)
    ::close(fd_);
}

void FileWindow::Fill(uint64_t at) {
  ssize_t n = -1;
  do
    n = fd_ >= 0 ? ::pread(fd_, window_.data(), window_.size(), off_t(at)) : 0;
  while (n < 0 && errno == EINTR);
  start_ = at;
  // A failed or empty read leaves an empty get area, which underflow reports as end of file.
  setg(window_.data(), window_.data(), window_.data() + (n > 0 ? n : 0));
}

FileWindow::int_type FileWindow::underflow() {
  Fill(Position());
  return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

FileWindow::pos_type FileWindow::seekoff(off_type offset, std::ios_base::seekdir way,
                                         std::ios_base::openmode which) {
  const off_type from = way == std::ios_base::beg   ? 0
                        : way == std::ios_base::cur ? off_type(Position())
                                                    : off_type(size_);
  return seekpos(pos_type(from + offset), which);
}

FileWindow::pos_type FileWindow::seekpos(pos_type position, std::ios_base::openmode which) {
  const off_type at = off_type(position);
  if (!(which & std::ios_base::in) || at < 0)
    return pos_type(off_type(-1));
  const uint64_t to = uint64_t(at);
  // The window's end counts as inside: the next read then fills from there.
  if (to >= start_ && to <= start_ + uint64_t(egptr() - eback()))
    setg(eback(), eback() + (to - start_), egptr());
  else
    Fill(to);
  return position;
}
