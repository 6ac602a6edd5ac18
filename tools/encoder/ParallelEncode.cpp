#include "tools/encoder/ParallelEncode.h"

#include "tools/common/ToolError.h"
#include "tools/encoder/CorePool.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int FrameSize = 1024; // AAC-LC
// How often a thread without work, and the reader, look again for a core or a segment to cut.
constexpr auto LookAgain = std::chrono::milliseconds(50);

} // namespace

ParallelEncode::ParallelEncode(const AacSettings &settings, int threads, SegmentPlan plan,
                               int preFrames, bool reread, Sink write, Tick tick, CorePool *pool)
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
      scratch_(av_packet_alloc()),
      // Cutting needs the threads to read their samples from the files.
      pool_(reread ? pool : nullptr) {
  if (!scratch_)
    throw ToolError("out of memory");
  if (pool_)
    free_ = pool_->Free();
  std::lock_guard lock(mutex_);
  for (int i = 0; i < threads; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->Thread = std::thread([this, w = worker.get()] { Work(w); });
    workers_.push_back(std::move(worker));
  }
  live_ = threads;
}

ParallelEncode::~ParallelEncode() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto &worker : workers_)
    worker->Thread.join();
}

Segment *ParallelEncode::CutTail() {
  // The segment with the most still to do, so that the halves are as long as they can be.
  Segment *victim = nullptr;
  int64_t most = 0;
  for (const auto &segment : inFlight_)
    if (!segment->Done && segment->CanCut(plan_.Shortest(), preSamples_))
      if (const int64_t left = segment->Left(); left > most)
        most = left, victim = segment.get();
  if (!victim)
    return nullptr;
  std::unique_ptr<Segment> tail =
      victim->CutTail(plan_.Shortest(), preSamples_, PostRollFrames * FrameSize, settings_);
  if (!tail)
    return nullptr;
  auto at = std::find_if(inFlight_.begin(), inFlight_.end(),
                         [victim](const auto &segment) { return segment.get() == victim; });
  return inFlight_.insert(at + 1, std::move(tail))->get();
}

Segment *ParallelEncode::NextSegment() {
  if (!queue_.empty()) {
    Segment *segment = queue_.front();
    queue_.pop_front();
    return segment;
  }
  return pool_ ? CutTail() : nullptr;
}

void ParallelEncode::Work(Worker *self) {
  std::unique_lock lock(mutex_);
  auto end = [&] {
    if (self->Slot >= 0)
      pool_->Give(self->Slot);
    self->Ended = true;
    --live_;
  };
  for (;;) {
    Segment *segment = nullptr;
    while (!stopping_ && !(segment = NextSegment())) {
      // A thread of the pool's gives its core back rather than wait with it.
      if (self->Slot >= 0)
        return end();
      ++idle_;
      if (pool_)
        changed_.wait_for(lock, LookAgain);
      else
        changed_.wait(lock);
      --idle_;
    }
    if (stopping_)
      return end();
    lock.unlock();
    try {
      segment->Encode(settings_, done_);
    } catch (...) {
      segment->Failure = std::current_exception();
    }
    lock.lock();
    segment->Done = true;
    changed_.notify_all();
    if (self->Slot >= 0 && !pool_->Keeps(self->Slot))
      return end();
  }
}

void ParallelEncode::Grow() {
  if (!pool_)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now - grown_ < LookAgain)
    return;
  grown_ = now;
  std::lock_guard lock(mutex_);
  // The threads that gave their cores back.
  std::erase_if(workers_, [](const auto &worker) {
    if (!worker->Ended)
      return false;
    worker->Thread.join();
    return true;
  });
  free_ = pool_->Free();
  if (stopping_ || idle_ > 0)
    return;
  bool work = !queue_.empty();
  for (const auto &segment : inFlight_)
    work = work || (!segment->Done && segment->CanCut(plan_.Shortest(), preSamples_));
  if (!work)
    return;
  const int slot = pool_->Take();
  if (slot < 0)
    return;
  auto worker = std::make_unique<Worker>();
  worker->Slot = slot;
  worker->Thread = std::thread([this, w = worker.get()] { Work(w); });
  workers_.push_back(std::move(worker));
  ++live_;
}

void ParallelEncode::Dispatch(AVAudioFifo *fifo, int64_t end, int64_t through) {
  const int64_t length = (end == Segment::Open ? through : end) - nextStart_;
  // Threads that joined from the pool widen the window.
  const int64_t window = std::max(window_, (live_ + 1) * plan_.Longest());
  while (InFlight() && inWork_ + length > window)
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
        while (!changed_.wait_for(lock, LookAgain, [this] { return inFlight_.front()->Done; })) {
          lock.unlock();
          tick_();
          Grow();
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
    // With a pool, planned for the threads at work and the cores free now; threads that come
    // later cut the segments at work.
    const int64_t length = (pool_ ? plan_.For(live_ + free_) : plan_).Next(remaining);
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
  Grow();
}

void ParallelEncode::Finish(AVAudioFifo *fifo) {
  Feed(fifo);
  Dispatch(fifo, Segment::Open, fifoStart_ + av_audio_fifo_size(fifo));
  while (InFlight())
    WriteDone(true);
}

bool ParallelEncode::InFlight() {
  std::lock_guard lock(mutex_);
  return !inFlight_.empty();
}
