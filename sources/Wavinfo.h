#pragma once
// Reads the fixed 44-byte canonical header at the start of a WAV file. It walks no chunks and
// never fails: anything unreadable ends as an invalid header.
#include <QString>
#include <array>
#include <cstdint>

#include "platform/Event.h"

class TWavInfo : public TObject {
public:
  TWavInfo() = default;

  void SetFileName(const QString &Name);
  bool IsValid() const { return valid_; }
  std::uint32_t GetSampleRate() const { return sampleRate_; }
  // Whole seconds (data size / byte rate, both signed, truncated); -1 when not valid or when
  // the byte rate is 0.
  std::int32_t GetDuration() const;
  static constexpr int GetHeaderSize() { return 44; }

private:
  std::uint32_t Field32(int Offset) const;

  std::array<unsigned char, 44> header_{};
  bool valid_ = false;
  std::uint32_t sampleRate_ = 0;
  QString fileName_;
};
