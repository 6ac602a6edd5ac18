// The WAV header reader and the source file check, on crafted headers and on real files.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <algorithm>

#include "CaseName.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "WavFile.h"
#include "sources/Wav.h"
#include "sources/Wavinfo.h"

namespace {

// A source of a decoding kind: its files need no RIFF header.
class TOtherKind : public TBase {
public:
  explicit TOtherKind(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Flac; }
};

std::string Header(std::uint32_t rate, std::uint32_t byteRate, std::uint32_t dataSize,
                   const char *riff = "RIFF") {
  WavHeader h;
  std::copy(riff, riff + 4, h.Riff);
  h.SampleRate = rate;
  h.ByteRate = byteRate;
  h.DataSize = dataSize;
  return WavHeaderBytes(h);
}

// A format chunk's body: PCM, or extensible with its 22 extra bytes.
std::string Format(std::uint32_t rate, std::uint16_t channels, bool extensible = false) {
  const std::string canonical = Header(rate, rate * channels * 2, 0).substr(20, 16);
  std::string body =
      canonical.substr(0, 2) + std::string(1, char(channels)) + '\0' + canonical.substr(4);
  if (!extensible)
    return body;
  body.replace(0, 2, std::string("\xFE\xFF", 2));
  return body + std::string("\x16\0\x10\0\x03\0\0\0", 8) + std::string(16, '\x01');
}

const std::string Stereo44 = Format(44100, 2);
const std::uint32_t Rate44 = 44100 * 4; // bytes a second of 16-bit stereo

struct HeaderCase {
  const char *Name;
  std::string Bytes;
  bool Valid;
  int Duration;
  std::uint32_t Rate;         // the source's SampleRate after CheckFile
  bool WavAccepted;           // CheckFile of a WAV source
  std::uint64_t FileSize = 0; // when set, the file is extended (sparse) to this size
  std::int64_t Audio = -2;    // when set, the audio bytes the reader finds
  std::int64_t Missing = 0;   // what it finds missing of them
};

class WavHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderTable, ReaderAndCheckFile) {
  const HeaderCase &c = GetParam();
  TempDir dir;
  const QString file = dir.qfile("case.wav");
  WriteTextFile(dir.file("case.wav"), c.Bytes);
  if (c.FileSize) {
    ASSERT_EQ(truncate(dir.file("case.wav").c_str(), off_t(c.FileSize)), 0);
  }

  TWavInfo info;
  info.SetFileName(file);
  EXPECT_EQ(info.IsValid(), c.Valid);
  EXPECT_EQ(info.GetDuration(), c.Duration);
  if (c.Valid) {
    EXPECT_EQ(info.GetSampleRate(), c.Rate);
  }
  if (c.Audio != -2) {
    EXPECT_EQ(info.GetAudioBytes(), c.Audio);
    EXPECT_EQ(info.GetMissingBytes(), c.Missing);
  }

  const TEnvironment env;
  TWav wav{env};
  wav.SampleRate = 12345;
  EXPECT_EQ(wav.CheckFile(file), c.WavAccepted);
  EXPECT_EQ(wav.SampleRate, c.Valid ? c.Rate : 0u);

  // Other kinds only need existence and the 44 bytes.
  TOtherKind other{env};
  EXPECT_EQ(other.CheckFile(file), c.Bytes.size() >= 44 || c.FileSize >= 44);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, WavHeaderTable,
    ::testing::Values(
        HeaderCase{"Exact44", Header(8000, 40, 400), true, 10, 8000, true},
        // A header that promises more than the file holds keeps its promise.
        HeaderCase{"Truncated439", Header(8000, 40, 439), true, 10, 8000, true},
        // 43 bytes that begin with RIFF: no room for the data chunk, and the size test refuses it.
        HeaderCase{"Short43", Header(8000, 40, 400).substr(0, 43), true, -1, 8000, false},
        HeaderCase{"Rifx", Header(8000, 40, 400, "RIFX"), false, -1, 0, false},
        HeaderCase{"LowerCaseRiff", Header(8000, 40, 400, "riff"), false, -1, 0, false},
        HeaderCase{"Empty", std::string(), false, -1, 0, false},
        // Chunks ahead of the format; offset 24 then holds no rate at all.
        HeaderCase{
            "ListBeforeFormat",
            RiffWave(RiffChunk("LIST", "INFOISFT\x06\0\0\0maker\0") + RiffChunk("fmt ", Stereo44) +
                     RiffChunk("data", std::string(Rate44 * 2, '\0'))),
            true, 2, 44100, true},
        HeaderCase{"JunkAndOddBextBeforeFormat",
                   RiffWave(RiffChunk("JUNK", std::string(28, '\0')) +
                            RiffChunk("bext", std::string(603, 'b')) + RiffChunk("fmt ", Stereo44) +
                            RiffChunk("data", std::string(Rate44 * 3, '\0'))),
                   true, 3, 44100, true},
        HeaderCase{"ExtensibleWithFact",
                   RiffWave(RiffChunk("fmt ", Format(48000, 2, true)) +
                            RiffChunk("fact", Le32Bytes(48000)) +
                            RiffChunk("data", std::string(48000 * 4, '\0'))),
                   true, 1, 48000, true},
        // 2^31 bytes and more: whole seconds, not a negative number.
        HeaderCase{"ThreeGiB", Header(44100, Rate44, 0xC0000000u), true, int(0xC0000000u / Rate44),
                   44100, true, 44 + 0xC0000000ull},
        // lame caps the size at 2 GiB: the file's own length counts.
        HeaderCase{"CappedByLame", Header(44100, Rate44, 0x80000000u), true,
                   int(0xC0000000u / Rate44), 44100, true, 44 + 0xC0000000ull},
        // Over 4 GiB the 32-bit size has wrapped round.
        HeaderCase{"FiveGiB", Header(44100, Rate44, 0x40000000u), true,
                   int(0x140000000ull / Rate44), 44100, true, 44 + 0x140000000ull},
        // Streamed: the writer could not come back for the size.
        HeaderCase{"UnsizedAllOnes", Header(8000, 40, 0xFFFFFFFFu) + std::string(400, '\0'), true,
                   10, 8000, true},
        HeaderCase{"UnsizedZero", Header(8000, 40, 0) + std::string(400, '\0'), true, 10, 8000,
                   true},
        HeaderCase{"NoSamples", Header(8000, 40, 0), true, 0, 8000, true},
        // No defined duration, and it must not divide by zero.
        HeaderCase{"ZeroByteRate", Header(8000, 0, 400), true, -1, 8000, true},
        HeaderCase{"NoDataChunk", RiffWave(RiffChunk("fmt ", Stereo44) + RiffChunk("LIST", "INFO")),
                   true, -1, 44100, true},
        HeaderCase{"NoFormatChunk", RiffWave(RiffChunk("data", std::string(400, '\0'))), true, -1,
                   0, true},
        // A chunk whose size runs past the end of the file ends the walk.
        HeaderCase{
            "JunkPastTheEnd",
            RiffWave(RiffChunk("JUNK", std::string(8, '\0'), 0xFFFFFFF0) +
                     RiffChunk("fmt ", Stereo44) + RiffChunk("data", std::string(400, '\0'))),
            true, -1, 0, true},
        // The sizes of RF64 and BW64 stand in their ds64 chunk.
        HeaderCase{"Rf64", Rf64Wave(Stereo44, std::string(Rate44 * 2, '\0')), true, 2, 44100, true,
                   0, Rate44 * 2},
        HeaderCase{"Bw64", Rf64Wave(Stereo44, std::string(Rate44 * 2, '\0'), -1, "BW64"), true, 2,
                   44100, true, 0, Rate44 * 2},
        HeaderCase{"Rf64PastFourGiB", Rf64Wave(Stereo44, "", 0x140000000), true,
                   int(0x140000000ull / Rate44), 44100, true,
                   Rf64Wave(Stereo44, "").size() + 0x140000000ull, 0x140000000},
        // The promise is kept, and what the file lacks of it is told.
        HeaderCase{"Rf64CutShort", Rf64Wave(Stereo44, std::string(Rate44, '\0'), Rate44 * 3), true,
                   3, 44100, true, 0, Rate44 * 3, Rate44 * 2},
        HeaderCase{"Wave64",
                   Wave64(Wave64Chunk("fmt ", Stereo44) +
                          Wave64Chunk("data", std::string(Rate44 * 3, '\0'))),
                   true, 3, 44100, true, 0, Rate44 * 3},
        HeaderCase{
            "Wave64PastFourGiB",
            Wave64(Wave64Chunk("fmt ", Stereo44) + Wave64Chunk("data", "", 24 + 0x140000000)), true,
            int(0x140000000ull / Rate44), 44100, true, 104 + 0x140000000ull, 0x140000000},
        // A Wave64 chunk whose size does not even cover its header ends the walk.
        HeaderCase{"Wave64ChunkSizeTooSmall",
                   Wave64(Wave64Chunk("JUNK", "", 8) + Wave64Chunk("fmt ", Stereo44) +
                          Wave64Chunk("data", std::string(400, '\0'))),
                   true, -1, 0, true},
        HeaderCase{
            "Wave64OtherGuid",
            "riff" + std::string(12, '\x01') +
                Wave64(Wave64Chunk("fmt ", Stereo44) + Wave64Chunk("data", std::string(400, '\0')))
                    .substr(16),
            false, -1, 0, false},
        // The data chunk's size is the audio's end: a damaged chunk after it is not audio.
        HeaderCase{"DamagedChunkAfterTheData",
                   RiffWave(RiffChunk("fmt ", PcmFormat(11025, 1, 8)) +
                            RiffChunk("data", std::string(14083, '\x80')) +
                            RiffChunk("LIST", std::string(136, 'x'), 0x7FFFFFF0)),
                   true, 1, 11025, true, 0, 14083},
        HeaderCase{
            "BytesAfterTheDataThatAreNoChunk",
            RiffWave(RiffChunk("fmt ", Stereo44) + RiffChunk("data", std::string(1000, '\0'))) +
                std::string(300, '\xEE'),
            true, 0, 44100, true, 0, 1000},
        // Format chunk cut after the rate: no byte rate, so no length.
        HeaderCase{"ShortFormat",
                   RiffWave(RiffChunk("fmt ", Stereo44.substr(0, 8)) +
                            RiffChunk("data", std::string(400, '\0'))),
                   true, -1, 44100, true}),
    [](const auto &info) { return std::string(info.param.Name); });

// Files as the tools of the field write them, read by us and by ffprobe.
TEST(WavHeader, AgreesWithFfprobeOnWhatTheToolsWrite) {
  TempDir dir;
  const std::string in = dir.file("in.wav");
  MustRun({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "3", "sine", "440"});
  const struct {
    const char *Name;
    std::vector<std::string> Argv; // makes OUT from in.wav
    std::uint16_t Channels;
    std::int64_t BytesPerSecond;
  } makers[] = {
      {"ffmpeg", {"ffmpeg", "-v", "error", "-i", in, "-metadata", "title=x", "OUT"}, 2, Rate44},
      {"ffmpeg-bext", {"ffmpeg", "-v", "error", "-i", in, "-write_bext", "1", "OUT"}, 2, Rate44},
      {"ffmpeg-24bit",
       {"ffmpeg", "-v", "error", "-i", in, "-c:a", "pcm_s24le", "OUT"},
       2,
       44100 * 6},
      {"sox-24bit-6ch", {"sox", in, "-b", "24", "-c", "6", "OUT"}, 6, 44100 * 18},
      {"sox-mono-48k", {"sox", in, "-c", "1", "-r", "48000", "OUT"}, 1, 48000 * 2},
      // The forms past 4 GiB, under a .wav name: the content decides.
      {"ffmpeg-rf64", {"ffmpeg", "-v", "error", "-i", in, "-rf64", "always", "OUT"}, 2, Rate44},
      {"ffmpeg-rf64-24bit",
       {"ffmpeg", "-v", "error", "-i", in, "-rf64", "always", "-c:a", "pcm_s24le", "OUT"},
       2,
       44100 * 6},
      {"sox-w64", {"sox", in, "-t", "w64", "OUT"}, 2, Rate44},
      {"sox-w64-24bit-mono", {"sox", in, "-t", "w64", "-b", "24", "-c", "1", "OUT"}, 1, 44100 * 3},
  };
  for (const auto &m : makers) {
    SCOPED_TRACE(m.Name);
    const std::string out = dir.file(std::string(m.Name) + ".wav");
    std::vector<std::string> argv = m.Argv;
    std::replace(argv.begin(), argv.end(), std::string("OUT"), out);
    MustRun(argv);
    const ProgramResult probe =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels",
                    "-show_entries", "format=duration", "-of", "default=nw=1", out});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output;
    TWavInfo info;
    info.SetFileName(QString::fromStdString(out));
    EXPECT_TRUE(info.IsValid());
    EXPECT_NE(probe.Output.find("sample_rate=" + std::to_string(info.GetSampleRate())),
              std::string::npos)
        << probe.Output;
    EXPECT_NE(probe.Output.find("channels=" + std::to_string(info.GetChannels())),
              std::string::npos)
        << probe.Output;
    EXPECT_EQ(info.GetChannels(), m.Channels);
    EXPECT_NE(probe.Output.find("duration=3.0"), std::string::npos) << probe.Output;
    EXPECT_EQ(info.GetDuration(), 3);
    EXPECT_EQ(info.GetAudioBytes(), 3 * m.BytesPerSecond);
    EXPECT_EQ(info.GetMissingBytes(), 0);
  }
}

TEST(WavHeader, MissingFileIsAnInvalidHeader) {
  TempDir dir;
  TWavInfo info;
  info.SetFileName(dir.qfile("nothing.wav"));
  EXPECT_FALSE(info.IsValid());
  EXPECT_EQ(info.GetDuration(), -1);
  EXPECT_EQ(info.GetSampleRate(), 0u);

  // A missing file leaves the recorded rate alone.
  const TEnvironment env;
  TWav wav{env};
  wav.SampleRate = 777;
  EXPECT_FALSE(wav.CheckFile(dir.qfile("nothing.wav")));
  EXPECT_EQ(wav.SampleRate, 777u);
}

TEST(WavHeader, FolderAndOddNamesAreRefused) {
  TempDir dir;
  const TEnvironment env;
  TWav wav{env};
  EXPECT_FALSE(wav.CheckFile(dir.qpath()));
  EXPECT_FALSE(wav.CheckFile(QString()));
  TWavInfo info;
  info.SetFileName(dir.qpath());
  EXPECT_FALSE(info.IsValid());
}

TEST(WavHeader, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  TWavInfo info;
  info.SetFileName(dir.qfile("pipe.wav")); // would block for ever if it opened the pipe
  EXPECT_FALSE(info.IsValid());
  const TEnvironment env;
  TWav wav{env};
  wav.SetSourceFile(dir.qfile("pipe.wav"));
  EXPECT_FALSE(wav.CheckSource());
}

TEST(WavHeader, HundredByteFileOfAnotherKindPassesWithoutRate) {
  TempDir dir;
  WriteTextFile(dir.file("x.flac"), std::string(100, 'f'));
  const TEnvironment env;
  TOtherKind other{env};
  EXPECT_TRUE(other.CheckFile(dir.qfile("x.flac")));
  EXPECT_EQ(other.SampleRate, 0u);
}

} // namespace
