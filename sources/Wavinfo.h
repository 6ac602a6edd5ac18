#pragma once
// Reads what a WAV file says about its audio: the rate, the channels and the length. Every
// form of WAV file is read (RIFF, RF64 and BW64, Wave64), by its content whatever its name,
// its chunks walked (base/WavLayout.h). It never fails: anything unreadable ends as an invalid
// header.
#include <QString>
#include <cstdint>

#include "base/WavLayout.h"
#include "platform/Event.h"

class TWavInfo : public TObject {
public:
  TWavInfo() = default;

  void SetFileName(const QString &Name);
  // The file is a WAV file of one of the forms: it begins with "RIFF", "RF64", "BW64" or the
  // GUID of Wave64.
  bool IsValid() const { return layout_.Form != WavForm::None; }
  // 0 when no format chunk was found.
  std::uint32_t GetSampleRate() const { return layout_.SampleRate; }
  std::uint16_t GetChannels() const { return layout_.Channels; }
  // The bytes of one sample in every channel; 0 when no format chunk was found.
  std::uint16_t GetBlockAlign() const { return layout_.BlockAlign; }
  // Whole seconds of audio (its bytes / the byte rate, truncated); -1 when the header is not
  // valid or gives no length (no format or data chunk, a byte rate of 0).
  std::int32_t GetDuration() const;
  // The audio bytes of the data chunk: the size its header gives, or up to the end of the file
  // where that size cannot count them (base/WavLayout.h); -1 when there is none.
  std::int64_t GetAudioBytes() const { return layout_.HasFormat ? layout_.AudioBytes : -1; }
  // What the file lacks of the audio its data chunk declares; 0 when it holds it all.
  std::int64_t GetMissingBytes() const { return layout_.MissingBytes; }
  // The smallest file the callers accept: a canonical header with no audio.
  static constexpr int GetHeaderSize() { return 44; }

private:
  WavLayout layout_;
  QString fileName_;
};
