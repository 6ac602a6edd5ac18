#pragma once
// The job's own record of a separate run's source at work beside others (engine/Mp4.cpp and
// engine/Mp4SideBySide.cpp).
#include "engine/Mp4.h"

// One source of a separate run on its way through decoding, encoding and tagging, and the
// job's fields for its batch while another's are shown.
struct TMP4::TLane {
  explicit TLane(const TEnvironment &Env) : Runner(Env) {}

  enum class TState { Waiting, Decoding, Decoded, Encoding, Tagging, Done };
  TBase *Source = nullptr;
  TOneName Names;
  TCons Runner; // the encoder's and the tagger's
  TState State = TState::Waiting;
  std::int32_t StepPercent = 0;
  bool Result = false;

  QString OutputName;
  QString EncoderCommand;
  QString TaggerCommand;
  QString SourceName;
  std::int32_t TotalSeconds = 0;
  std::int32_t Phase = 0;
  bool SameRate = true;
  bool DecodeFailed = false;
  bool Tagged = false;
  QStringList ErrorLines;
  const TTagSet *CurrentTags = nullptr;
  QList<TBase *> Decoded;
};
