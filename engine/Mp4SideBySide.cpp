// The job's loop, which keeps the run's tools at work: one at a time or several side by side.
// Everything runs on the one thread: the tools are processes, and one poll reads every
// runner's screen, waits for whichever tool ends first and lets the owner's messages through.
#include "engine/Mp4.h"
#include "engine/Mp4Lane.h"

#include <algorithm>

#include "platform/Cores.h"

namespace {
constexpr int PollMs = 150;
} // namespace

int TMP4::JobCount() const { return Jobs > 0 ? Jobs : UsableCores(); }

bool TMP4::SideBySide() const {
  return sideBySide_ && (mode_ == TRunMode::Separate ||
                         (!lanes_.empty() && lanes_.front()->State == TLane::TState::Decoding));
}

// The events of every lane come in their usual order, and the OnDecoded events in cue order:
// a lane's encoding starts once its sources have been reported, so its output name is taken
// in cue order as one at a time.
bool TMP4::RunLanes(TRunMode Mode) {
  mode_ = Mode;
  const qsizetype units =
      Mode == TRunMode::Combined ? lanes_.front()->Batch.size() : qsizetype(lanes_.size());
  sideBySide_ = JobCount() > 1 && units > 1;
  reporting_ = 0;
  // Only where encoders may run side by side.
  if (sideBySide_ && lanes_.size() > 1)
    spareCores_.Make();
  // Reports before starts: one at a time, a source is reported before the next one starts.
  RunSteps([this] { return ReportNext() || StartNext(); });
  const bool albums = TagAlbums();
  // A stop leaves the lanes not started yet; they end as stopped.
  const bool result = !lanes_.empty() && lanes_.back()->Result && albums;
  DropSteps();
  spareCores_.Clear();
  return result;
}

bool TMP4::ReportNext() {
  if (Abort) {
    // No more reports: a lane whose decoders have all ended ends with them.
    for (const auto &lane : lanes_)
      if (lane->State == TLane::TState::Decoding && !lane->DecoderAtWork() &&
          lane->EarlyEncoder != TLane::TEncoder::AtWork) {
        EndLane(*lane, false);
        return true;
      }
    return false;
  }
  if (reporting_ >= lanes_.size())
    return false;
  TLane &lane = *lanes_[reporting_];
  if (lane.State != TLane::TState::Decoding)
    return false; // not started yet
  if (lane.Reported < lane.Batch.size()) {
    if (lane.Decodings[std::size_t(lane.Reported)] != TLane::TDecoding::Ended)
      return false;
    EndSource(lane, *lane.Batch[lane.Reported++]);
    HandOver(lane, lane.Reported - 1);
    return true;
  }
  ++reporting_;
  SourcesReported(lane);
  return true;
}

bool TMP4::StartNext() {
  if (Abort || AtWork() >= JobCount())
    return false;
  for (const auto &lane : lanes_) {
    if (lane->State == TLane::TState::Waiting) {
      StartLane(*lane);
      if (lane->Batch.isEmpty())
        return true;
    }
    if (lane->State != TLane::TState::Decoding)
      continue;
    const qsizetype next = lane->NextToDecode();
    if (next < lane->Batch.size() && RoomFor(*lane, next)) {
      StartDecoding(*lane, next);
      return true;
    }
  }
  return false;
}

int TMP4::AtWork() const {
  // A lane waiting for its sources to be reported holds its files and starts its encoder
  // at once when they are: its tool is counted already.
  return int(steps_.size()) + int(std::count_if(lanes_.begin(), lanes_.end(), [](const auto &lane) {
           return lane->AwaitsReport();
         }));
}

int TMP4::EncoderThreads() const {
  // Files before segments: each encoder has its share of the cores among the files to come
  // that may be at work at once: one where there are as many files as cores, so that each is
  // encoded in one piece; rounded up, so that fewer files than cores leave none idle.
  const auto toCome = std::count_if(lanes_.begin(), lanes_.end(), [](const auto &lane) {
    return lane->State == TLane::TState::Waiting || lane->State == TLane::TState::Decoding ||
           lane->State == TLane::TState::Encoding;
  });
  const int files = std::min(JobCount(), int(toCome));
  return files > 1 ? (UsableCores() + files - 1) / files : 0;
}

int TMP4::SpareCores() const {
  int busy = AtWork();
  for (const auto &lane : lanes_)
    if (lane->State == TLane::TState::Encoding || lane->EarlyEncoder == TLane::TEncoder::AtWork)
      busy += std::max(1, lane->EncoderThreads) - 1;
  return UsableCores() - busy;
}

std::int32_t TMP4::Shown(const TLane &Lane) const {
  if (!SideBySide())
    return Lane.StepPercent;
  double sum = 0;
  if (mode_ == TRunMode::Combined) {
    for (qsizetype i = 0; i < Lane.Batch.size(); ++i)
      switch (Lane.Decodings[std::size_t(i)]) {
      case TLane::TDecoding::Waiting:
        break;
      case TLane::TDecoding::AtWork:
        sum += std::clamp(Lane.Batch[i]->Percent, 0, 100);
        break;
      case TLane::TDecoding::Ended:
        sum += 100;
        break;
      }
    return static_cast<std::int32_t>(sum / double(Lane.Batch.size()));
  }
  // A source's decoding is about a tenth of its work, the encoding the rest.
  for (const auto &lane : lanes_) {
    const int step = std::clamp(lane->StepPercent, 0, 100);
    switch (lane->State) {
    case TLane::TState::Waiting:
      break;
    case TLane::TState::Decoding:
      sum += step / 10.0;
      break;
    case TLane::TState::Encoding:
      sum += 10 + step * 0.9;
      break;
    case TLane::TState::Tagging:
    case TLane::TState::Done:
      sum += 100;
      break;
    }
  }
  return static_cast<std::int32_t>(sum / double(lanes_.size()));
}

void TMP4::RunSteps(const std::function<bool()> &Next) {
  for (;;) {
    if (Next())
      continue;
    if (steps_.empty())
      break;
    spareCores_.Set(SpareCores());
    if (Abort)
      StopSteps();
    else
      PollSteps();
  }
}

void TMP4::AddStep(TCons &Runner, std::function<void()> Ended) {
  steps_.push_back({&Runner, std::move(Ended)});
  // A stop asked for while the tool was being started reaches it now, not a poll later.
  if (Abort)
    Runner.Stop();
}

void TMP4::PollSteps() {
  std::vector<TCons *> runners;
  for (const TStep &step : steps_)
    runners.push_back(step.Runner);
  for (TCons *runner : runners)
    runner->Read();
  TCons::WaitAny(runners, PollMs);
  env_.Pump();
  // A stop reaches every tool in the same poll, not each at its next progress row.
  if (Abort)
    for (const TStep &step : steps_)
      step.Runner->Stop();
  // Every tool's end is taken before any is followed: the steps after a decoding remove
  // files, which would hold up the end of the others.
  std::vector<TStep> ended;
  for (std::size_t i = 0; i < steps_.size();) {
    if (steps_[i].Runner->Check()) {
      ++i;
      continue;
    }
    ended.push_back(steps_[i]);
    steps_.erase(steps_.begin() + std::ptrdiff_t(i));
  }
  for (const TStep &step : ended) {
    step.Runner->Finish();
    step.Ended(); // may start the next step of its lane
  }
}

void TMP4::StopSteps() {
  for (const TStep &step : steps_)
    step.Runner->Stop();
  // All ended before the first is followed, as in a poll.
  for (const TStep &step : steps_)
    step.Runner->Check();
  while (!steps_.empty()) {
    const TStep step = steps_.front();
    steps_.erase(steps_.begin());
    step.Runner->Finish();
    step.Ended();
  }
}

void TMP4::DropSteps() {
  for (const TStep &step : steps_)
    step.Runner->Stop();
  for (const TStep &step : steps_)
    step.Runner->Check();
  steps_.clear();
  for (const auto &lane : lanes_)
    for (TBase *source : std::as_const(lane->Batch))
      source->OnProgress = nullptr; // bound to the lane
  lanes_.clear();
  spareCores_.Clear();
  sideBySide_ = false;
  reporting_ = 0;
  SourcesInWork.clear();
}
