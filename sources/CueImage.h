#pragma once
// One audio image of a run's cue tracks: its own source kind decodes it once, whatever number
// of its tracks the run holds, and its decoded file stays until the last of them is done.
#include <memory>

#include "sources/Base.h"

class TCueImage {
public:
  explicit TCueImage(std::unique_ptr<TBase> Decoder) : Decoder(std::move(Decoder)) {}

  enum class TState { Idle, AtWork, Ended };

  std::unique_ptr<TBase> Decoder; // the image's own kind, its FileName the image
  TState State = TState::Idle;

  // Read once for all tracks: the image's tags and cover fill what a sheet lacks.
  void ReadTags(bool KeepsCover);
  // A track that needs the decoded file, and its end; the last to end removes the file.
  void Hold() { ++holders_; }
  void Release();

private:
  int holders_ = 0;
  bool tagsRead_ = false;
};
