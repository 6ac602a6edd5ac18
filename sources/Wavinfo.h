#pragma once
// Reads what a WAV file says about its audio: the rate, the channels and the length. It walks
// the RIFF chunks, so chunks ahead of the format (LIST, JUNK, bext) and the extensible format
// are read as the file has them. It never fails: anything unreadable ends as an invalid header.
#include <QString>
#include <cstdint>

#include "platform/Event.h"

class TWavInfo : public TObject {
public:
  TWavInfo() = default;

  void SetFileName(const QString &Name);
  // The file begins with "RIFF".
  bool IsValid() const { return valid_; }
  // 0 when no format chunk was found.
  std::uint32_t GetSampleRate() const { return sampleRate_; }
  std::uint16_t GetChannels() const { return channels_; }
  // Whole seconds of audio (its bytes / the byte rate, truncated); -1 when the header is not
  // valid or gives no length (no format or data chunk, a byte rate of 0).
  std::int32_t GetDuration() const;
  // The audio bytes of the data chunk as above; -1 when there is none.
  std::int64_t GetAudioBytes() const { return dataBytes_; }
  // What the file lacks of the audio its data chunk declares; 0 when it holds it all.
  std::int64_t GetMissingBytes() const { return missingBytes_; }
  // The smallest file the callers accept: a canonical header with no audio.
  static constexpr int GetHeaderSize() { return 44; }

private:
  void ReadChunks(const std::string &NarrowName, std::uint64_t FileSize);

  bool valid_ = false;
  std::uint32_t sampleRate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t byteRate_ = 0;
  std::int64_t dataBytes_ = -1; // -1: no data chunk
  std::int64_t missingBytes_ = 0;
  QString fileName_;
};
