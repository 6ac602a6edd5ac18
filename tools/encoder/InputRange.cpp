/*
 * Gives an encoding thread its stretch of samples, read from one file after the other. Take fills
 * the fifo until it holds enough, Open starts the current file at the place `read_` has reached,
 * and `file_` moves on when that file ends.
 */
#include "tools/encoder/InputRange.h"

#include "tools/common/ToolError.h"
#include "tools/encoder/PcmInput.h"

InputRange::InputRange(std::vector<File> files, int64_t from, int64_t to, int rate, int channels)
    : files_(std::move(files)),
      rate_(rate),
      channels_(channels),
      read_(from),
      end_(to),
      fifo_(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 8192)) {
  if (!fifo_)
    throw ToolError("out of memory");
  // With files starting at 0, 1000 and 2000 and `from` 1000, this stops at the second.
  while (file_ + 1 < files_.size() && files_[file_ + 1].Start <= from)
    ++file_;
}

InputRange::~InputRange() = default;

void InputRange::Open() {
  const File &file = files_[file_];
  input_ = std::make_unique<PcmInput>(file.Path, file.ToFileEnd);
  input_->ConvertTo(rate_, channels_);
  input_->Select(file.Range);
  // Turns a place in the concatenation into one in the file: Start 1000, Range.From 200 and
  // `read_` 1500 give 700.
  input_->StartAt(file.Range.From + read_ - file.Start);
}

void InputRange::Take(uint8_t **planes, int count) {
  while (av_audio_fifo_size(fifo_.get()) < count && read_ < end_) {
    if (!input_)
      Open();
    const int before = av_audio_fifo_size(fifo_.get());
    const bool more = input_->ReadInto(fifo_.get());
    read_ += av_audio_fifo_size(fifo_.get()) - before;
    if (more)
      continue;
    // The file has ended: the next one must start exactly here, as it did when it was first
    // read.
    const bool next = file_ + 1 < files_.size() && files_[file_ + 1].Start == read_;
    if (!next && read_ < end_)
      throw ToolError("\"" + files_[file_].Path +
                      "\" changed while it was being encoded; nothing was written");
    input_.reset();
    ++file_;
  }
  // `file_` may be one past the last file here, hence the min in the message.
  if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(planes), count) < count)
    throw ToolError("\"" + files_[std::min(file_, files_.size() - 1)].Path +
                    "\" changed while it was being encoded; nothing was written");
}
