#pragma once
// The job's own record of a batch at work (engine/Mp4.cpp, engine/Mp4SideBySide.cpp and
// engine/Mp4Tag.cpp): the only home of its working state, one at a time and side by side,
// combined and separate alike.
#include <algorithm>
#include <memory>

#include "engine/Mp4.h"
#include "platform/LockedFile.h"
#include "platform/RunFolder.h"

// The sources that go into one output file on their way through decoding (several of them
// side by side when there is room), then encoding and tagging.
struct TMP4::TLane {
  explicit TLane(const TEnvironment &Env) : Runner(Env) {}

  enum class TState { Waiting, Decoding, Encoding, Tagging, Done };
  enum class TDecoding { Waiting, AtWork, Ended };

  QList<TBase *> Batch; // not owning; in cue order
  TOneName Names;
  TCons Runner; // the encoder's and the tagger's
  TState State = TState::Waiting;
  std::vector<TDecoding> Decodings; // by Batch index, from the lane's start
  qsizetype Reported = 0;           // the sources whose OnDecoded has been raised
  TBase *Current = nullptr;         // the source the last event was about
  std::int32_t StepPercent = 0;
  bool Result = false;

  QString OutputName;
  // Where the encoder and the tagger make the output file, hidden beside it: it takes
  // OutputName only once tagged (over the file there only when replacing), so a run killed
  // meanwhile leaves nothing under that name and an old file as it was.
  QString WorkName;
  // Held on the file at WorkName, so that another run's sweep of dead runs' files in the
  // output folder passes over it.
  LockedFile WorkLock;
  QString EncoderCommand;
  int EncoderThreads = 0; // the cores its encoder was started with; 0 every core
  QString TaggerCommand;
  QStringList EncoderRows; // what the encoder showed, once it has ended
  QString BlocksFile;      // where the encoder keeps its loudness blocks for the album; or none
  std::int32_t TotalSeconds = 0;
  bool SameRate = true;
  bool DecodeFailed = false;
  bool Tagged = false;
  QStringList ErrorLines;
  QList<TBase *> Decoded; // not owning

  // A combined batch whose encoder starts with its first decoded source and takes the others
  // as they come (engine/Mp4Pipeline.cpp): each decoded file is renamed to the name the
  // encoder waits for once checked, and the encoder removes it once encoded.
  bool Pipelined = false;
  std::vector<QString> Inputs;       // by Batch index, the names on the encoder's command line
  std::shared_ptr<RunFolder> Folder; // where those names lie
  // The links to WAV sources and the signs that an input will not come, which the encoder
  // removes as it takes them; whatever is left goes with the lane.
  QStringList Made;
  enum class TEncoder { None, AtWork, Ended };
  TEncoder EarlyEncoder = TEncoder::None;
  bool Dropping = false;  // its encoder stopped: a source can't go in, the batch fails
  QString DropWhy;        // why, where neither a lost source nor another rate says it
  std::int64_t Limit = 0; // of the bytes its decoded files take at once (TMP4::TempLimit)
  std::uint32_t FirstRate = 0;
  std::int64_t FrameBytes = 0;        // of the first decoded file, for the estimates
  std::vector<std::int64_t> Expected; // by Batch index, the decoded files' sizes foreseen

  // The first source whose decoding has not started and may start now (a track of an image
  // another source is decoding waits for it); Batch's size when there is none.
  qsizetype NextToDecode() const {
    for (qsizetype i = 0; i < Batch.size(); ++i)
      if (Decodings[std::size_t(i)] == TDecoding::Waiting && !Batch[i]->DecodeWaits())
        return i;
    return Batch.size();
  }
  bool DecoderAtWork() const {
    return std::find(Decodings.begin(), Decodings.end(), TDecoding::AtWork) != Decodings.end();
  }
  // Every decoding has ended and some wait to be reported: the encoder is due once they are.
  bool AwaitsReport() const {
    return State == TState::Decoding && Reported < Batch.size() && EarlyEncoder == TEncoder::None &&
           std::all_of(Decodings.begin(), Decodings.end(),
                       [](TDecoding decoding) { return decoding == TDecoding::Ended; });
  }
};
