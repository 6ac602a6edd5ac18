#pragma once
// What an MP3 file's frames say of its length: the frame count of its Xing, Info or VBRI
// header, and whether the chain of frames from the first to the last ends where the audio
// does or inside a frame, as a file cut short does. It never fails: what can't be read is
// simply not found.
#include <cstdint>
#include <istream>

struct Mp3Layout {
  // The samples of one frame (384, 576 or 1152); 0 when no frame was found.
  int SamplesPerFrame = 0;
  int SampleRate = 0;
  // The audio frames the first frame's Xing, Info or VBRI header counts; -1 without one.
  std::int64_t CountedFrames = -1;
  // The encoder's delay and padding in samples, from the LAME tag behind a Xing or Info
  // header; -1 without one, or where the figure is past 3000 (no tag, but audio data there).
  int EncoderDelay = -1;
  int EncoderPadding = -1;
  // The frames found one after the other from the first on (the header's own frame left
  // out), up to the end of the audio or the first bytes that are no frame.
  std::int64_t ChainedFrames = 0;
  // The chain reached the end of the audio (the tags at the end left out): the last frame
  // ends there, or past it (CutInsideFrame).
  bool ChainReachesEnd = false;
  bool CutInsideFrame = false;
};

// Reads the layout from `in`, a file of `fileSize` bytes.
Mp3Layout ReadMp3Layout(std::istream &in, std::uint64_t fileSize);
