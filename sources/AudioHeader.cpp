#include "sources/AudioHeader.h"

#include <QFile>
#include <array>
#include <cstdint>

#include "base/LittleEndian.h"
#include "sources/Wavinfo.h"

namespace {

// An ID3v2 tag in front of the audio, which some writers put before FLAC and APE streams
// too: its length with its header and footer, 0 when there is none.
qint64 Id3v2Length(const QByteArray &Head) {
  if (Head.size() < 10 || !Head.startsWith("ID3"))
    return 0;
  qint64 size = 0;
  for (int i = 6; i < 10; ++i)
    size = size << 7 | (static_cast<std::uint8_t>(Head[i]) & 0x7F);
  return 10 + size + ((static_cast<std::uint8_t>(Head[5]) & 0x10) ? 10 : 0);
}

QByteArray ReadAt(QFile &File, qint64 At, qint64 Size) {
  return File.seek(At) ? File.read(Size) : QByteArray();
}

const std::uint8_t *Bytes(const QByteArray &Data) {
  return reinterpret_cast<const std::uint8_t *>(Data.constData());
}

std::optional<TCueAudio> FlacLength(QFile &File, qint64 At) {
  // The STREAMINFO block comes first: rate 20 bits, channels 3, bits 5, samples 36.
  const QByteArray head = ReadAt(File, At, 4 + 4 + 18);
  if (head.size() < 26 || !head.startsWith("fLaC") || (head[4] & 0x7F) != 0)
    return std::nullopt;
  const std::uint8_t *info = Bytes(head) + 8;
  const std::uint32_t rate =
      std::uint32_t(info[10]) << 12 | std::uint32_t(info[11]) << 4 | info[12] >> 4;
  const std::int64_t samples = std::int64_t(info[13] & 0x0F) << 32 | std::int64_t(info[14]) << 24 |
                               std::int64_t(info[15]) << 16 | std::int64_t(info[16]) << 8 |
                               info[17];
  // 0 samples means the encoder did not know the length.
  if (rate == 0 || samples == 0)
    return std::nullopt;
  return TCueAudio{rate, samples};
}

std::optional<TCueAudio> ApeLength(QFile &File, qint64 At) {
  // From version 3.98 on, a descriptor, then the header with the frame figures.
  const QByteArray descriptor = ReadAt(File, At, 52);
  if (descriptor.size() < 52 || !descriptor.startsWith("MAC ") ||
      ReadLe16(Bytes(descriptor) + 4) < 3980)
    return std::nullopt;
  const QByteArray header = ReadAt(File, At + ReadLe32(Bytes(descriptor) + 8), 24);
  if (header.size() < 24)
    return std::nullopt;
  const std::uint8_t *h = Bytes(header);
  const std::uint64_t blocksPerFrame = ReadLe32(h + 4), finalBlocks = ReadLe32(h + 8),
                      frames = ReadLe32(h + 12);
  const std::uint32_t rate = ReadLe32(h + 20);
  if (rate == 0 || frames == 0 || finalBlocks > blocksPerFrame)
    return std::nullopt;
  // Two 32-bit figures: the product fits 64 bits unsigned, not always a length.
  const std::uint64_t samples = (frames - 1) * blocksPerFrame + finalBlocks;
  if (samples > std::uint64_t(INT64_MAX))
    return std::nullopt;
  return TCueAudio{rate, std::int64_t(samples)};
}

} // namespace

TSourceKind KindOfContent(const QString &Path) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly))
    return TSourceKind::None;
  QByteArray head = file.read(16);
  TWavInfo wav;
  wav.SetFileName(Path);
  if (wav.IsValid())
    return TSourceKind::Wav;
  const qint64 id3 = Id3v2Length(head);
  if (id3 > 0)
    head = ReadAt(file, id3, 16);
  if (head.startsWith("fLaC"))
    return TSourceKind::Flac;
  if (head.startsWith("MAC "))
    return TSourceKind::Ape;
  // An MPEG audio frame's sync: eleven bits set. An ID3v2 tag alone says MP3 too.
  if (id3 > 0 || (head.size() >= 2 && static_cast<std::uint8_t>(head[0]) == 0xFF &&
                  (static_cast<std::uint8_t>(head[1]) & 0xE0) == 0xE0))
    return TSourceKind::Mp3;
  return TSourceKind::None;
}

std::optional<TCueAudio> HeaderLength(const QString &Path, TSourceKind Kind) {
  if (Kind == TSourceKind::Wav) {
    TWavInfo info;
    info.SetFileName(Path);
    if (!info.IsValid() || info.GetSampleRate() == 0 || info.GetBlockAlign() == 0 ||
        info.GetAudioBytes() < 0)
      return std::nullopt;
    return TCueAudio{info.GetSampleRate(), info.GetAudioBytes() / info.GetBlockAlign()};
  }
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const qint64 at = Id3v2Length(file.read(10));
  if (Kind == TSourceKind::Flac)
    return FlacLength(file, at);
  if (Kind == TSourceKind::Ape)
    return ApeLength(file, at);
  return std::nullopt;
}
