#include "tools/encoder/ParallelEncode.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int FrameSize = 1024; // AAC-LC

} // namespace

ParallelEncode::ParallelEncode(const AacSettings &settings, int threads, SegmentPlan plan,
                               int preFrames, bool reread, Sink write, Tick tick)
    : settings_(settings),
      plan_(plan),
      preSamples_(int64_t(preFrames) * FrameSize),
      // A segment for each thread and the next one: the head, which is the longest of the
      // plan, holds the others' packets back until it is done.
      window_((threads + 1) * plan.Longest()),
      reread_(reread),
      write_(std::move(write)),
      tick_(std::move(tick)),
      nextPts_(-settings.Open()->initial_padding),
      scratch_(av_packet_alloc()) {
  if (!scratch_)
    throw ToolError("out of memory");
  workers_.reserve(size_t(threads));
  for (int i = 0; i < threads; ++i)
    workers_.emplace_back([this] { Work(); });
}

ParallelEncode::~ParallelEncode() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread &worker : workers_)
    worker.join();
}

void ParallelEncode::Work() {
  for (;;) {
    Segment *segment;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_)
        return;
      segment = queue_.front();
      queue_.pop_front();
    }
    try {
      segment->Encode(settings_, done_);
    } catch (...) {
      segment->Failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      segment->Done = true;
    }
    changed_.notify_all();
  }
}

void ParallelEncode::Dispatch(AVAudioFifo *fifo, int64_t end, int64_t through) {
  const int64_t length = (end == Segment::Open ? through : end) - nextStart_;
  while (!inFlight_.empty() && inWork_ + length > window_)
    WriteDone(true);
  inWork_ += length;
  auto segment = std::make_unique<Segment>();
  segment->From = std::max<int64_t>(0, nextStart_ - preSamples_);
  segment->Start = nextStart_;
  segment->End = end;
  segment->Through = through;
  segment->First = nextStart_ == 0;
  // No later segment reads a file that ends before this one's pre-roll: letting go of it
  // lets a temporary input go while the encoding goes on.
  while (files_.size() > 1 && files_[1].Start <= segment->From)
    files_.erase(files_.begin());
  if (reread_) {
    std::vector<InputRange::File> files;
    for (size_t i = 0; i < files_.size(); ++i)
      if (files_[i].Start < through &&
          (i + 1 == files_.size() || files_[i + 1].Start > segment->From))
        files.push_back(files_[i]);
    segment->Files = std::make_unique<InputRange>(std::move(files), segment->From, through,
                                                  settings_.SampleRate, settings_.Channels);
  } else {
    const int count = int(through - segment->From);
    segment->Samples.resize(size_t(settings_.Channels));
    std::vector<void *> planes;
    for (auto &plane : segment->Samples) {
      plane.resize(size_t(count));
      planes.push_back(plane.data());
    }
    if (av_audio_fifo_peek_at(fifo, planes.data(), count, int(segment->From - fifoStart_)) < count)
      throw ToolError("out of memory");
  }
  if (reread_) {
    nextStart_ = end;
  } else if (end != Segment::Open) {
    // The fifo keeps only what the next segment's pre-roll needs.
    const int64_t keepFrom = std::max<int64_t>(0, end - preSamples_);
    av_audio_fifo_drain(fifo, int(keepFrom - fifoStart_));
    fifoStart_ = keepFrom;
    nextStart_ = end;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(segment.get());
    inFlight_.push_back(std::move(segment));
  }
  changed_.notify_all();
}

void ParallelEncode::WriteDone(bool waitForHead) {
  for (;;) {
    std::unique_ptr<Segment> head;
    {
      std::unique_lock lock(mutex_);
      if (waitForHead && !inFlight_.empty())
        while (!changed_.wait_for(lock, std::chrono::milliseconds(50),
                                  [this] { return inFlight_.front()->Done; })) {
          lock.unlock();
          tick_();
          lock.lock();
        }
      if (inFlight_.empty() || !inFlight_.front()->Done)
        return;
      head = std::move(inFlight_.front());
      inFlight_.pop_front();
    }
    inWork_ -= (head->End == Segment::Open ? head->Through : head->End) - head->Start;
    if (head->Failure)
      std::rethrow_exception(head->Failure);
    for (size_t i = 0; i < head->Packets.size(); ++i) {
      // A gap here would be a fault of the cutting, and a file that plays with a hole.
      if (head->Packets[i].Pts != nextPts_)
        throw ToolError("the segments of the stream do not join at sample " +
                        std::to_string(nextPts_));
      nextPts_ += FrameSize;
      write_(head->Packet(i, scratch_.get()));
    }
    waitForHead = false;
    tick_();
  }
}

void ParallelEncode::AddInput(InputRange::File file) { files_.push_back(std::move(file)); }

void ParallelEncode::Expect(int64_t end) { known_ = std::max(known_, end); }

void ParallelEncode::Feed(AVAudioFifo *fifo) {
  const int64_t tail = PostRollFrames * FrameSize;
  for (;;) {
    const int64_t read = fifoStart_ + av_audio_fifo_size(fifo);
    const int64_t remaining = std::max(known_, read) - nextStart_;
    const int64_t length = plan_.Next(remaining);
    // The last segment waits for Finish; strictly more than the post-roll must follow any
    // other, so that the last one is never empty.
    if (length >= remaining || read <= nextStart_ + length + tail)
      break;
    const int64_t end = nextStart_ + length;
    Dispatch(fifo, end, end + tail);
  }
  if (reread_) {
    // The threads read the samples again themselves; the fifo only counts them.
    fifoStart_ += av_audio_fifo_size(fifo);
    av_audio_fifo_reset(fifo);
  }
  WriteDone(false);
}

void ParallelEncode::Finish(AVAudioFifo *fifo) {
  Feed(fifo);
  Dispatch(fifo, Segment::Open, fifoStart_ + av_audio_fifo_size(fifo));
  while (!inFlight_.empty())
    WriteDone(true);
}
