/*
 * Lets FFmpeg read, write and seek through a descriptor that is already open. The context hands
 * this object back to the static callbacks, which turn system call results into FFmpeg's codes.
 * All three share the descriptor's own file position, and nothing here closes it.
 */
#include "tools/common/FdAvio.h"

#include "tools/common/ToolError.h"

#include <cerrno>
#include <unistd.h>

namespace {
constexpr int BufferSize = 256 * 1024;
}

FdAvio::FdAvio(int fd) : fd_(fd) {
  av::Buffer buffer(static_cast<unsigned char *>(av_malloc(BufferSize)));
  if (buffer)
    ctx_.reset(avio_alloc_context(buffer.get(), BufferSize, 1, this, &FdAvio::Read, &FdAvio::Write,
                                  &FdAvio::Seek));
  // Catches either allocation failing, as ctx_ stays null in both cases.
  if (!ctx_)
    throw ToolError("out of memory");
  buffer.release(); // the context's now
}

int FdAvio::Write(void *opaque, unsigned char *buf, int size) {
  auto *self = static_cast<FdAvio *>(opaque);
  int done = 0;
  while (done < size) {
    ssize_t n = write(self->fd_, buf + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      int err = n < 0 ? AVERROR(errno) : AVERROR(EIO);
      // Later failures leave the first code in place.
      if (!self->writeError_)
        self->writeError_ = err;
      return err;
    }
    done += int(n);
  }
  return size;
}

int FdAvio::Read(void *opaque, unsigned char *buf, int size) {
  auto *self = static_cast<FdAvio *>(opaque);
  ssize_t n;
  do
    n = read(self->fd_, buf, size);
  while (n < 0 && errno == EINTR);
  if (n < 0)
    return AVERROR(errno);
  return n == 0 ? AVERROR_EOF : int(n);
}

int64_t FdAvio::Seek(void *opaque, int64_t offset, int whence) {
  auto *self = static_cast<FdAvio *>(opaque);
  // Measuring moves the shared position to the end, so it is put back for the next read or write.
  if (whence & AVSEEK_SIZE) {
    off_t here = lseek(self->fd_, 0, SEEK_CUR);
    off_t end = lseek(self->fd_, 0, SEEK_END);
    lseek(self->fd_, here, SEEK_SET);
    return end < 0 ? AVERROR(errno) : end;
  }
  off_t at = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}
