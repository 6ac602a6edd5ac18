#pragma once
#include "tools/common/AvHandles.h"
#include "tools/encoder/SampleRange.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PcmInput;

// A stretch of the concatenated inputs, read again from their files by the thread that
// encodes it: no segment's samples wait in memory for a thread to be free.
class InputRange {
public:
  struct File {
    std::string Path;
    bool ToFileEnd = false;
    SampleRange Range;          // of the file, what goes into the concatenation
    int64_t Start = 0;          // place of the range's first sample in the concatenation
    std::shared_ptr<void> Hold; // kept while the file is still to be read (InputHold)
  };

  // The samples [from, to) at `rate` with `channels`; `files` in order, the first at or
  // before `from`.
  InputRange(std::vector<File> files, int64_t from, int64_t to, int rate, int channels);
  ~InputRange();
  InputRange(const InputRange &) = delete;
  InputRange &operator=(const InputRange &) = delete;

  // The next `count` samples into `planes`; throws ToolError where the files no longer
  // hold them.
  void Take(uint8_t **planes, int count);
  // The files it reads from, in order.
  const std::vector<File> &Files() const { return files_; }

private:
  void Open();

  const std::vector<File> files_;
  const int rate_;
  const int channels_;
  size_t file_ = 0;
  int64_t read_;      // place of the next sample that enters the fifo
  const int64_t end_; // of the range
  std::unique_ptr<PcmInput> input_;
  av::AudioFifo fifo_;
};
