/*
 * Turns the CUESHEET block of a FLAC file into a TCueDraft. ReadFlacCueBlock passes a leading
 * ID3v2 tag, checks the fLaC mark and walks the metadata blocks, keeping the sample rate from
 * STREAMINFO; the first CUESHEET block goes to ParseFlacCueBlock with that rate. STREAMINFO has to
 * come before it, as a rate of 0 is refused there. Times stay in the stream's own samples, so
 * nothing is rounded to frames.
 */
#include "platform/FlacCueBlock.h"

#include <QFile>
#include <vector>

#include "base/BigEndian.h"

namespace {

constexpr int StreamInfoType = 0;
constexpr int CueSheetType = 5;
constexpr int InvalidType = 127;
// Catalog number 128, lead-in samples 8, flags and reserved 259, track count 1.
constexpr std::size_t HeadSize = 396;
// Offset 8, number 1, ISRC 12, flags and reserved 14, index count 1.
constexpr std::size_t TrackSize = 36;
// Offset 8, number 1, reserved 3.
constexpr std::size_t IndexSize = 12;
// Far beyond any real stream, and small enough that two added never leave 64 bits.
constexpr std::uint64_t MostSamples = std::uint64_t{1} << 60;

bool ReadExactly(QFile &file, std::uint8_t *to, qint64 size) {
  return file.read(reinterpret_cast<char *>(to), size) == size;
}

// Moves past an ID3v2 tag in front of the stream, which some writers put there.
bool SkipId3v2(QFile &file, const std::uint8_t (&start)[4]) {
  if (start[0] != 'I' || start[1] != 'D' || start[2] != '3')
    return file.seek(0);
  std::uint8_t header[10];
  if (!file.seek(0) || !ReadExactly(file, header, sizeof header))
    return false;
  // The size holds 7 bits a byte: 00 00 02 01 gives 2 * 128 + 1 = 257. It leaves out the 10-byte
  // header and the optional 10-byte footer, so both are added for the seek.
  std::uint64_t size = 0;
  for (int i = 6; i < 10; ++i)
    size = size << 7 | (header[i] & 0x7F);
  const bool footer = header[5] & 0x10;
  return file.seek(static_cast<qint64>(10 + size + (footer ? 10 : 0)));
}

} // namespace

std::optional<TCueDraft> ParseFlacCueBlock(const std::uint8_t *Block, std::size_t Size,
                                           std::uint32_t SampleRate) {
  if (Block == nullptr || Size < HeadSize || SampleRate == 0)
    return std::nullopt;
  const std::size_t tracks = Block[HeadSize - 1];
  std::size_t at = HeadSize;
  TCueDraft draft;
  // One nameless file stands for the stream itself; every index below refers to it as file 0.
  draft.Files.push_back({});
  for (std::size_t t = 0; t < tracks; ++t) {
    // Each step of at is checked against what is left beforehand, so at never passes Size and this
    // unsigned subtraction can't wrap.
    if (Size - at < TrackSize)
      return std::nullopt;
    const std::uint8_t *track = Block + at;
    const std::uint64_t offset = ReadBe64(track);
    const int number = track[8];
    // The top bit of the flags byte is set for a track that is not audio.
    const bool audio = (track[21] & 0x80) == 0;
    const std::size_t indexes = track[35];
    at += TrackSize;
    if (Size - at < indexes * IndexSize || offset > MostSamples)
      return std::nullopt;
    TCueEntry entry;
    entry.Number = number;
    entry.Type = audio ? QStringLiteral("AUDIO") : QStringLiteral("DATA");
    entry.Title = QStringLiteral("Track %1").arg(number, 2, 10, QLatin1Char('0'));
    for (std::size_t i = 0; i < indexes; ++i, at += IndexSize) {
      // An index counts from its track's offset: a track at 588000 with an index at 1176 gives
      // 589176.
      const std::uint64_t inner = ReadBe64(Block + at);
      if (inner > MostSamples)
        return std::nullopt;
      entry.Indexes.push_back(
          {Block[at + 8], 0, {static_cast<std::int64_t>(offset + inner), SampleRate}, 0});
    }
    // The lead-out (170 on a CD, else 255) marks the end, which the audio's length gives.
    if (t + 1 == tracks && indexes == 0 && (number == 170 || number == 255))
      break;
    draft.Entries.push_back(entry);
  }
  return draft;
}

std::optional<TCueDraft> ReadFlacCueBlock(const QString &FlacPath) {
  QFile file(FlacPath);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  std::uint8_t start[4];
  if (!ReadExactly(file, start, 4) || !SkipId3v2(file, start) || !ReadExactly(file, start, 4) ||
      start[0] != 'f' || start[1] != 'L' || start[2] != 'a' || start[3] != 'C')
    return std::nullopt;
  // Stays 0 until STREAMINFO is read. There 44100 Hz, 0x0AC44, lies as the bytes 0A and C4 and the
  // upper half of the next.
  std::uint32_t rate = 0;
  for (bool last = false; !last;) {
    std::uint8_t header[4];
    if (!ReadExactly(file, header, 4))
      return std::nullopt;
    last = header[0] & 0x80;
    const int type = header[0] & 0x7F;
    // Three bytes keep the length below 16 MiB, which also bounds the buffer allocated for a
    // block.
    const qint64 size = qint64(header[1]) << 16 | qint64(header[2]) << 8 | header[3];
    // With the last-block bit set, this type would make the byte 0xFF, which is how an audio
    // frame's sync code starts.
    if (type == InvalidType)
      return std::nullopt;
    if (type != StreamInfoType && type != CueSheetType) {
      if (!file.seek(file.pos() + size))
        return std::nullopt;
      continue;
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    if (!ReadExactly(file, block.data(), size))
      return std::nullopt;
    if (type == CueSheetType)
      return ParseFlacCueBlock(block.data(), block.size(), rate);
    // 20 bits of sample rate after the block and frame sizes.
    if (size >= 13)
      rate = std::uint32_t(block[10]) << 12 | std::uint32_t(block[11]) << 4 | block[12] >> 4;
  }
  return std::nullopt;
}
