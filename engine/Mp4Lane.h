#pragma once
// The job's own record of a batch at work (engine/Mp4.cpp, engine/Mp4SideBySide.cpp and
// engine/Mp4Tag.cpp): the only home of its working state, one at a time and side by side,
// combined and separate alike.
#include <algorithm>

#include "engine/Mp4.h"
#include "platform/LockedFile.h"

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
  QString TaggerCommand;
  QStringList EncoderRows; // what the encoder showed, once it has ended
  QString BlocksFile;      // where the encoder keeps its loudness blocks for the album; or none
  std::int32_t TotalSeconds = 0;
  bool SameRate = true;
  bool DecodeFailed = false;
  bool Tagged = false;
  QStringList ErrorLines;
  QList<TBase *> Decoded; // not owning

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
    return State == TState::Decoding && Reported < Batch.size() &&
           std::all_of(Decodings.begin(), Decodings.end(),
                       [](TDecoding decoding) { return decoding == TDecoding::Ended; });
  }
};
