// The cue sheet readers: the input as a sheet file beside a few audio names, as a sheet
// inside its audio file, and as a FLAC file's CUESHEET block; whatever each gives must cut
// any audio into rising ranges inside it, or say why not.
#include "fuzz/FuzzInput.h"
#include "platform/CueSheet.h"
#include "platform/FlacCueBlock.h"

#include <QByteArray>
#include <array>
#include <limits>

namespace {

const QStringList Accepted = {".ape", ".flac", ".wav", ".mp3"};

// A folder of this process's own, with the names the seed sheets use.
const std::filesystem::path &SheetFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("vorlix-fuzz-cue-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    for (const char *name : {"Album.flac", "01.wav", "02.mp3", "Other.ape"})
      std::ofstream(made / name) << "audio";
    return made;
  }();
  return folder;
}

void ExpectCuts(const TCueSheet &sheet, std::size_t seed) {
  FUZZ_EXPECT(sheet.IsValid() == sheet.Error.isEmpty());
  if (!sheet.IsValid()) {
    FUZZ_EXPECT(sheet.Tracks.empty() && sheet.Files.isEmpty());
    FUZZ_EXPECT(sheet.Cut({}).Error == sheet.Error);
    return;
  }
  FUZZ_EXPECT(!sheet.Tracks.empty() && !sheet.Files.isEmpty());
  constexpr std::array<std::uint32_t, 5> rates = {44100, 48000, 8000, 1, 4294967295u};
  constexpr std::array<std::int64_t, 4> lengths = {0, 588 * 75 * 300, 1,
                                                   std::numeric_limits<std::int64_t>::max()};
  std::vector<TCueAudio> audio;
  for (qsizetype i = 0; i < sheet.Files.size(); ++i)
    audio.push_back({rates[(seed + std::size_t(i)) % rates.size()],
                     lengths[(seed / 5 + std::size_t(i)) % lengths.size()]});
  const TCueCut cut = sheet.Cut(audio);
  if (!cut.Error.isEmpty()) {
    FUZZ_EXPECT(cut.Ranges.empty());
    return;
  }
  FUZZ_EXPECT(cut.Ranges.size() == sheet.Tracks.size());
  std::vector<std::int64_t> reached(audio.size(), 0);
  for (std::size_t i = 0; i < cut.Ranges.size(); ++i) {
    const TCueRange &range = cut.Ranges[i];
    const auto file = static_cast<std::size_t>(sheet.Tracks[i].File);
    FUZZ_EXPECT(file < audio.size());
    FUZZ_EXPECT(range.Start >= reached[file] && range.Start < range.End);
    FUZZ_EXPECT(range.End <= audio[file].Samples);
    reached[file] = range.End;
  }
}

// The input as a FLAC file's metadata: as it is when it looks like one, else as the CUESHEET
// block after a STREAMINFO block of 44.1 kHz.
std::string AsFlac(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  if (input.starts_with("fLaC") || input.starts_with("ID3"))
    return input;
  const std::size_t block = std::min<std::size_t>(size, 0xFFFFFF);
  std::string file = std::string("fLaC\0\0\0\x22", 8);
  file +=
      std::string("\x10\x00\x10\x00\x00\x00\x10\x00\x00\x10\x0A\xC4\x42\xF0\x00\x06\xBA\xA8", 18);
  file += std::string(16, '\0');
  file += std::string{'\x85', static_cast<char>(block >> 16), static_cast<char>(block >> 8 & 0xFF),
                      static_cast<char>(block & 0xFF)};
  return file + input.substr(0, block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QString sheetPath = QString::fromStdString((SheetFolder() / "sheet.cue").string());
  ExpectCuts(TCueSheet::FromBytes(bytes, sheetPath, Accepted), size);
  ExpectCuts(TCueSheet::FromEmbedded(QString::fromUtf8(bytes), QStringLiteral("/x/Album.flac")),
             size + 1);

  (void)ParseFlacCueBlock(data, size, 48000);
  static const std::string flacName = FuzzFileName(".flac");
  const std::string flac = AsFlac(data, size);
  WriteFuzzFile(flacName, reinterpret_cast<const std::uint8_t *>(flac.data()), flac.size());
  if (const std::optional<TCueSheet> sheet = TCueSheet::FromFlac(QString::fromStdString(flacName)))
    ExpectCuts(*sheet, size + 2);
  return 0;
}
