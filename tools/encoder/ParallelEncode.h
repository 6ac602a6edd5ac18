#pragma once
#include "tools/encoder/AacSettings.h"
#include "tools/encoder/Segment.h"
#include "tools/encoder/SegmentPlan.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Encodes the input in segments of whole frames on several threads and hands the packets
// on in order, as one stream. Only a window of the input, a few of the plan's longest
// segments, is in work at a time, so memory does not grow with the length of the input; where the
// inputs can be read again from any place, each thread reads its segment's samples from the files
// as it encodes them, and only their packets wait in memory.
class CorePool;

class ParallelEncode {
public:
  using Sink = std::function<void(AVPacket *)>;
  using Tick = std::function<void()>;

  // `write` takes every kept packet in stream order; `tick` is called now and then while
  // the reader waits for a segment, so that progress goes on showing. `reread`: the threads
  // read the input again from the files named by AddInput. With a `pool`, more threads join
  // the `threads` while its cores are free, and a thread with nothing queued takes over the
  // second half of a segment at work: a file started on one core spreads over the cores that
  // others leave.
  ParallelEncode(const AacSettings &settings, int threads, SegmentPlan plan, int preFrames,
                 bool reread, Sink write, Tick tick, CorePool *pool = nullptr);
  ~ParallelEncode();
  ParallelEncode(const ParallelEncode &) = delete;
  ParallelEncode &operator=(const ParallelEncode &) = delete;

  // The next input, its range's first sample at `Start` of the concatenation.
  void AddInput(InputRange::File file);
  // The input is known to run at least to sample `end`: the plan counts on it before the
  // reading gets there.
  void Expect(int64_t end);
  // Takes from `fifo` (which holds the input from where the next segment needs it) every
  // segment that is complete.
  void Feed(AVAudioFifo *fifo);
  // The input has ended: the rest is the last segment; returns once every packet is written.
  void Finish(AVAudioFifo *fifo);
  // Samples encoded so far inside the kept parts, which add up to the input's length.
  int64_t SamplesDone() const { return done_; }

  // Frames encoded before a segment: what our own measurements found enough for a join
  // that measures like the serial stream around it.
  static int PreRollFrames(bool quality) { return quality ? 128 : 200; }
  // Frames encoded after it: with fewer, the encoder holds back the segment's last packet.
  static constexpr int PostRollFrames = 2;

private:
  struct Worker {
    std::thread Thread;
    int Slot = -1;      // its core from the pool; -1 for the threads it was started with
    bool Ended = false; // under mutex_
  };

  void Dispatch(AVAudioFifo *fifo, int64_t end, int64_t through);
  void WriteDone(bool waitForHead);
  bool InFlight();
  void Work(Worker *self);
  // Under mutex_: the next segment for a thread, queued or cut from one at work; null when
  // there is none.
  Segment *NextSegment();
  Segment *CutTail();
  // Takes a core from the pool for one more thread where one would find work.
  void Grow();

  const AacSettings settings_;
  const SegmentPlan plan_;
  const int64_t preSamples_;
  const int64_t window_; // samples in work at most
  int64_t inWork_ = 0;   // samples of the segments in flight
  const bool reread_;
  std::vector<InputRange::File> files_;
  Sink write_;
  Tick tick_;
  int64_t fifoStart_ = 0; // global index of the fifo's first sample
  int64_t nextStart_ = 0;
  int64_t known_ = 0; // samples the input is known to hold
  int64_t nextPts_;
  av::Packet scratch_; // lends a kept packet's bytes to the writer
  std::atomic<int64_t> done_{0};

  std::mutex mutex_;
  std::condition_variable changed_;
  // In stream order, written from the front; a thread inserts the tail it cuts.
  std::deque<std::unique_ptr<Segment>> inFlight_;
  std::deque<Segment *> queue_; // not yet started
  bool stopping_ = false;
  CorePool *const pool_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<int> live_{0}; // threads not ended
  int idle_ = 0;             // threads waiting for work
  int free_ = 0;             // the pool's cores free when last looked at
  std::chrono::steady_clock::time_point grown_{};
};
