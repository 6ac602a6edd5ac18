// The job with several tools at work at once. Everything still runs on the one thread: the
// tools are processes, and one poll reads every runner's screen, waits for whichever tool
// ends first and lets the owner's messages through, as one runner's wait does.
#include "engine/Mp4.h"
#include "engine/Mp4Lane.h"

#include <algorithm>

#include "platform/Cores.h"
#include "platform/Files.h"

namespace {
constexpr int PollMs = 150;
} // namespace

// Whatever reaches the job from a lane's tools runs with the job's fields set to its batch, so
// that every event means what it means one at a time.
class TMP4::TLaneScope {
public:
  TLaneScope(TMP4 &Job, TLane &Lane) : job_(Job), previous_(Job.lane_) { job_.Switch(&Lane); }
  ~TLaneScope() { job_.Switch(previous_); }
  TLaneScope(const TLaneScope &) = delete;
  TLaneScope &operator=(const TLaneScope &) = delete;

private:
  TMP4 &job_;
  TLane *previous_;
};

int TMP4::JobCount() const { return Jobs > 0 ? Jobs : UsableCores(); }

void TMP4::SaveLane(TLane &Lane) {
  Lane.OutputName = OutputName;
  Lane.EncoderCommand = EncoderCommand;
  Lane.TaggerCommand = TaggerCommand;
  Lane.SourceName = SourceName;
  Lane.TotalSeconds = TotalSeconds;
  Lane.Phase = Phase;
  Lane.SameRate = SameRate;
  Lane.DecodeFailed = DecodeFailed;
  Lane.Tagged = tagged_;
  Lane.ErrorLines = ErrorLines;
  Lane.CurrentTags = CurrentTags;
  Lane.Decoded = Decoded;
}

void TMP4::LoadLane(const TLane &Lane) {
  OutputName = Lane.OutputName;
  EncoderCommand = Lane.EncoderCommand;
  TaggerCommand = Lane.TaggerCommand;
  SourceName = Lane.SourceName;
  TotalSeconds = Lane.TotalSeconds;
  Phase = Lane.Phase;
  SameRate = Lane.SameRate;
  DecodeFailed = Lane.DecodeFailed;
  tagged_ = Lane.Tagged;
  ErrorLines = Lane.ErrorLines;
  CurrentTags = Lane.CurrentTags;
  Decoded = Lane.Decoded;
  Batch = {Lane.Source};
  NameMaker.Name = Lane.Names.Name;
  // Handlers read the job's runner for the rows of the batch's tools.
  Cons.Lines = Lane.Runner.Lines;
  Cons.ExitCode = Lane.Runner.ExitCode;
}

void TMP4::Switch(TLane *Lane) {
  if (Lane == lane_)
    return;
  if (lane_)
    SaveLane(*lane_);
  lane_ = Lane;
  if (Lane)
    LoadLane(*Lane);
  runner_ = Lane ? &Lane->Runner : &Cons;
  names_ = Lane ? &Lane->Names : &NameMaker;
}

std::int32_t TMP4::Shown(std::int32_t StepPercent) {
  if (lane_)
    lane_->StepPercent = StepPercent;
  double sum = 0;
  qsizetype count = 0;
  if (!decodeEnded_.empty()) {
    for (qsizetype i = 0; i < Batch.size(); ++i)
      sum += decodeEnded_[std::size_t(i)] ? 100 : std::clamp(Batch[i]->Percent, 0, 100);
    count = Batch.size();
  } else if (!lanes_.empty()) {
    // A source's decoding is about a tenth of its work, the encoding the rest.
    for (const auto &lane : lanes_) {
      const int step = std::clamp(lane->StepPercent, 0, 100);
      switch (lane->State) {
      case TLane::TState::Waiting:
        break;
      case TLane::TState::Decoding:
      case TLane::TState::Decoded:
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
    count = qsizetype(lanes_.size());
  } else {
    return StepPercent;
  }
  return count > 0 ? static_cast<std::int32_t>(sum / double(count)) : StepPercent;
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
  decodeEnded_.clear();
  SourcesInWork.clear();
  Switch(nullptr);
  lanes_.clear();
}

// The combined run's decodings, as many at once as there are jobs; each OnDecoded still in cue
// order, raised once the sources before it have been reported. False when stopped.
bool TMP4::DecodeSideBySide() {
  const qsizetype count = Batch.size();
  decodeEnded_.assign(std::size_t(count), 0);
  qsizetype started = 0;
  qsizetype reported = 0;
  while (reported < count && !Abort) {
    while (!Abort && started < count && qsizetype(steps_.size()) < JobCount()) {
      const qsizetype index = started++;
      TBase *source = Batch[index];
      SourcesInWork.append(source->FileName);
      BeginSource(source);
      const auto ended = [this, index, source] {
        decodeEnded_[std::size_t(index)] = 1;
        SourcesInWork.removeOne(source->FileName);
      };
      if (source->StartDecode()) {
        // Ended first, so that the decoding's last progress event counts it as done.
        steps_.push_back({&source->Cons, [source, ended] {
                            ended();
                            source->FinishDecode();
                          }});
      } else {
        ended();
      }
    }
    while (!Abort && reported < started && decodeEnded_[std::size_t(reported)])
      EndSource(Batch[reported++]);
    if (!Abort && reported < count && !steps_.empty())
      PollSteps();
  }
  StopSteps();
  decodeEnded_.clear();
  SourcesInWork.clear();
  if (!Abort)
    return true;
  for (qsizetype i = reported; i < started; ++i)
    if (FileExists(Batch[i]->TempWavName))
      Batch[i]->DeleteTempWav();
  return false;
}

// The separate run with several sources at work at once. Each source's events come in their
// usual order; the OnDecoded events in cue order, and a source's encoding starts once its
// decoding has been reported, so its output name is taken in cue order as one at a time.
bool TMP4::ConvertSideBySide() {
  for (const auto &source : Sources) {
    lanes_.push_back(std::make_unique<TLane>(env_));
    TLane &lane = *lanes_.back();
    lane.Source = source.get();
    lane.Names.Name = OutputDir + WantedName(source->FileName);
  }
  const std::size_t count = lanes_.size();
  std::size_t started = 0;
  std::size_t reported = 0;
  for (;;) {
    const auto atWork = std::count_if(lanes_.begin(), lanes_.end(), [](const auto &lane) {
      return lane->State != TLane::TState::Waiting && lane->State != TLane::TState::Done;
    });
    if (!Abort && started < count && atWork < JobCount()) {
      StartLane(*lanes_[started++]);
      continue;
    }
    if (reported < started && lanes_[reported]->State != TLane::TState::Decoding) {
      if (lanes_[reported]->State == TLane::TState::Decoded)
        DecodeReported(*lanes_[reported]);
      ++reported;
      continue;
    }
    if (steps_.empty())
      break;
    PollSteps();
  }
  // A stop leaves the sources not started yet; they end as stopped.
  for (std::size_t i = started; i < count; ++i)
    lanes_[i]->Result = false;
  const bool result = lanes_.back()->Result;
  Switch(nullptr);
  lanes_.clear();
  SourcesInWork.clear();
  return result;
}

void TMP4::StartLane(TLane &Lane) {
  TLaneScope scope(*this, Lane);
  TotalSeconds = 0;
  SameRate = true;
  Decoded.clear();
  OutputName = Lane.Names.UniqueName();
  Lane.State = TLane::TState::Decoding;
  TBase *source = Lane.Source;
  SourcesInWork.append(source->FileName);
  BeginSource(source);
  source->OnProgress = [this, &Lane](TObject *sender) {
    TLaneScope scope(*this, Lane);
    SourceProgress(sender);
  };
  const auto ended = [this, &Lane] {
    if (Abort) {
      if (FileExists(Lane.Source->TempWavName))
        Lane.Source->DeleteTempWav();
      EndLane(Lane, false);
    } else {
      Lane.State = TLane::TState::Decoded;
    }
  };
  if (!Abort && source->StartDecode())
    steps_.push_back({&source->Cons, [this, &Lane, ended] {
                        TLaneScope scope(*this, Lane);
                        Lane.Source->FinishDecode();
                        ended();
                      }});
  else
    ended();
}

void TMP4::DecodeReported(TLane &Lane) {
  TLaneScope scope(*this, Lane);
  EndSource(Lane.Source);
  CheckRates();
  if (Abort || Decoded.isEmpty() || VerifyOnly) {
    EndLane(Lane, !Abort);
    return;
  }
  Lane.State = TLane::TState::Encoding;
  Lane.StepPercent = 0;
  const auto tagged = [this, &Lane](bool ran) {
    TagEnded(ran);
    EndLane(Lane, TagResult());
  };
  const auto encoded = [this, &Lane, tagged](bool ran) {
    if (!EncodeEnded(ran)) {
      EndLane(Lane, false);
      return;
    }
    Lane.State = TLane::TState::Tagging;
    const bool started = StartTag();
    runner_->OnRead = [this, &Lane](TObject *sender) {
      TLaneScope scope(*this, Lane);
      TaggerRead(sender);
    };
    if (started)
      steps_.push_back({runner_, [this, &Lane, tagged] {
                          TLaneScope scope(*this, Lane);
                          tagged(true);
                        }});
    else
      tagged(false);
  };
  const bool started = StartEncode();
  // The encoder's progress reaches the job with the lane's fields, as its other events do.
  runner_->OnRead = [this, &Lane](TObject *sender) {
    TLaneScope scope(*this, Lane);
    EncoderRead(sender);
  };
  if (started)
    steps_.push_back({runner_, [this, &Lane, encoded] {
                        TLaneScope scope(*this, Lane);
                        encoded(true);
                      }});
  else
    encoded(false);
}

void TMP4::EndLane(TLane &Lane, bool Result) {
  TLaneScope scope(*this, Lane);
  SourcesInWork.removeOne(Lane.Source->FileName);
  // Its file is done with: the disk gets its room back while the others work on.
  Lane.Source->DeleteTempWav();
  Lane.Source->OnProgress = nullptr; // bound to this lane, which ends with the run
  Lane.Names.Release();
  Decoded.clear();
  Phase = Idle;
  Lane.State = TLane::TState::Done;
  Lane.Result = Result;
}
