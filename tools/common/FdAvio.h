#pragma once
#include "tools/common/AvHandles.h"

#include <cstdint>

// An FFmpeg I/O context on an open descriptor, so muxers write into files we created
// ourselves (unnamed or exclusively created) rather than opening names of their own.
class FdAvio {
public:
  explicit FdAvio(int fd);
  FdAvio(const FdAvio &) = delete;
  FdAvio &operator=(const FdAvio &) = delete;

  AVIOContext *Context() const { return ctx_.get(); }
  // The first write error (an AVERROR code), 0 when none happened.
  int WriteError() const { return writeError_; }

private:
  static int Write(void *opaque, unsigned char *buf, int size);
  static int Read(void *opaque, unsigned char *buf, int size);
  static int64_t Seek(void *opaque, int64_t offset, int whence);

  int fd_;
  int writeError_ = 0;
  av::IoContext ctx_;
};
