// neroAacEnc.exe run as a child process on WAV files made by sox and ffmpeg.
#include "ToolTesting.h"
#include "CaseName.h"
#include "Processes.h"
#include "WaitFor.h"
#include "TempDir.h"
#include "WavFile.h"
#include "base/LoudnessBlocks.h"

#include <QJsonArray>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string Encoder = BuiltProgram("neroAacEnc.exe");

// Gives each input an -if of its own, in the order of the list, which is also the order of the
// chapters.
std::vector<std::string> EncoderArgs(const std::vector<std::string> &options,
                                     const std::vector<std::string> &inputs,
                                     const std::string &output) {
  std::vector<std::string> argv = {Encoder};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const auto &input : inputs)
    argv.insert(argv.end(), {"-if", input});
  argv.insert(argv.end(), {"-of", output});
  return argv;
}

// The rate of the whole file in bit/s, so the container's bytes count too. A missing field turns
// into 0 on the way through Qt's empty values.
double Bitrate(const QJsonObject &probe) {
  return probe["format"].toObject()["bit_rate"].toString().toDouble();
}

// The rate of the first audio stream alone, without the container that Bitrate() includes. With no
// audio stream the answer is -1, which fails a caller's lower bound.
double AudioBitrate(const QJsonObject &probe) {
  for (const auto &s : probe["streams"].toArray())
    if (s.toObject()["codec_type"].toString() == "audio")
      return s.toObject()["bit_rate"].toString().toDouble();
  return -1;
}

// A carriage return starts a row as a newline does, so of a progress row rewritten in place only
// the last state counts: "a\rb\n" gives "b".
std::string LastRow(const std::string &text) {
  const size_t end = text.find_last_not_of('\n');
  const size_t start = text.find_last_of("\r\n", end);
  // When no break comes before the row, start is npos and end - start wraps round to end + 1, the
  // length from the start of the text.
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

} // namespace

// Three sample formats in one run. No length is a multiple of AAC's 1024-sample frame, so an input
// padded to whole frames at a join would show in the total of 175549 samples and in the chapter
// starts.
TEST(ToolEncoder, JoinsInputsGaplesslyWithOneChapterEachAndTheExactLength) {
  TempDir dir;
  const std::string a = dir.file("a.wav"), b16 = dir.file("b16.wav"), b = dir.file("b.wav"),
                    c = dir.file("c.wav");
  MakeWav(a, 44100, 2, 57331);
  MakeWav(b16, 44100, 2, 30001);
  // 24-bit from ffmpeg is WAVE_FORMAT_EXTENSIBLE; 32-bit float follows.
  MustRun({"ffmpeg", "-v", "error", "-i", b16, "-c:a", "pcm_s24le", b});
  // Checks the fixture itself: bytes 20 and 21 hold the format tag, and with a plain PCM tag there
  // the extensible form would go untested.
  ASSERT_EQ(ReadTextFile(b).substr(20, 2), std::string("\xFE\xFF", 2));
  MakeWav(c, 44100, 2, 88217, {"-e", "floating-point", "-b", "32"});
  const std::string out = dir.file("Album.m4a");

  ProgramResult r = RunProgram(EncoderArgs({"-cbr", "192000"}, {a, b, c}, out));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  QJsonObject probe = Probe(out);
  EXPECT_EQ(AudioDurationTs(probe), 57331 + 30001 + 88217);
  // A chapter starts where the inputs before it end: at 0 s, 1.300 s and 1.980 s.
  const std::vector<double> expected = {0.0, 57331 / 44100.0, (57331 + 30001) / 44100.0};
  std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(starts[i], expected[i], 0.001) << "chapter " << i + 1;
  EXPECT_EQ(ChapterTitles(probe),
            (std::vector<std::string>{"Chapter 1", "Chapter 2", "Chapter 3"}));
  // iTunes gapless info: priming 1024, then the real sample count.
  EXPECT_EQ(FormatTag(probe, "iTunSMPB").substr(0, 19), " 00000000 00000400 ");
  // Each field is eight hex digits after a space, so the padding at the end takes characters 19 to
  // 26 and is not checked here. The sample count follows from 28 on in 16 digits: 175549 is 2ADBD.
  EXPECT_EQ(std::stoll(FormatTag(probe, "iTunSMPB").substr(28, 16), nullptr, 16),
            57331 + 30001 + 88217);

  ProgramResult decode = DecodeCheck(out);
  EXPECT_EQ(decode.ExitCode, 0);
  EXPECT_EQ(decode.Output, "");
  // MediaInfo numbers its sections only when there are several of a kind, so a file with one
  // chapter list would count 0 here, not 1.
  int menus = 0;
  for (const auto &line : MediaInfoLines(out))
    menus += line.rfind("Menu #", 0) == 0;
  EXPECT_EQ(menus, 2) << "QuickTime chapter track and chpl chapter list";

  // The screen the job reads: a banner of six rows or more, one progress row rewritten
  // with carriage returns whose second word is the whole seconds, a last row saying what
  // was written, and no terminal control sequences.
  const std::string &text = r.Output;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  const size_t firstProgress = text.find("\rProcessed ");
  ASSERT_NE(firstProgress, std::string::npos) << text;
  EXPECT_GE(std::count(text.begin(), text.begin() + firstProgress, '\n'), 6);
  // The rewrites are parted by carriage returns alone, so everything up to the next newline holds
  // all the states the row went through.
  std::string progressRow =
      text.substr(firstProgress, text.find('\n', firstProgress) - firstProgress);
  // With last at -1 and steps of at most one second, the first row seen can show nothing later
  // than 0.
  int shown = 0, last = -1;
  for (size_t at = 0; (at = progressRow.find("\rProcessed ", at)) != std::string::npos; ++at) {
    // The text sought is 11 characters long with its carriage return, so the number starts there;
    // stoi stops at the first character that is no digit.
    int seconds = std::stoi(progressRow.substr(at + 11));
    EXPECT_GE(seconds, last);
    EXPECT_LE(seconds - last, 1) << "a row for every second of audio";
    last = seconds;
    ++shown;
  }
  // 175549 samples are 3.98 s, so the last whole second is 3, and the rows for 0, 1, 2 and 3 make
  // at least four.
  EXPECT_EQ(last, 3);
  EXPECT_GE(shown, 4);
  EXPECT_EQ(LastRow(text).substr(0, 18), "Average bit rate: ") << text;
}

// Name is the output's file name, from which the encoder must tell the container; Brand is the
// four-character major brand expected in it, padded with a space where it is shorter.
struct ContainerCase {
  const char *Name;
  const char *Brand;
};

class ToolEncoderContainer : public testing::TestWithParam<ContainerCase> {};

TEST_P(ToolEncoderContainer, FollowsTheOutputExtension) {
  TempDir dir;
  const std::string in = dir.file("in.wav");
  // The 333 samples past one second keep the length off a frame border, so a length rounded to
  // whole frames would not be 48333.
  MakeWav(in, 48000, 1, 48000 + 333);
  const std::string out = dir.file(GetParam().Name);
  ProgramResult r = RunProgram(EncoderArgs({"-q", "0.4"}, {in}, out));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  QJsonObject probe = Probe(out);
  EXPECT_EQ(FormatTag(probe, "major_brand"), GetParam().Brand);
  EXPECT_EQ(AudioDurationTs(probe), 48333);
  EXPECT_FALSE(FormatTag(probe, "encoder").empty()) << "iTunes metadata present";
  EXPECT_EQ(ChapterTitles(probe), std::vector<std::string>{"Chapter 1"});
  EXPECT_EQ(LastRow(r.Output).find("asked"), std::string::npos) << "a quality asks no rate";
}

// x.M4R checks two things at once: that the case of the extension does not matter, and that a
// ringtone gets the same brand as .m4a.
INSTANTIATE_TEST_SUITE_P(Extensions, ToolEncoderContainer,
                         testing::Values(ContainerCase{"x.m4a", "M4A "},
                                         ContainerCase{"x.M4R", "M4A "},
                                         ContainerCase{"book.m4b", "M4B "},
                                         ContainerCase{"x.mp4", "isom"}),
                         NamedRow());

TEST(ToolEncoder, RateOptionsSetTheBitrate) {
  TempDir dir;
  const std::string in = dir.file("noise.wav");
  // Noise gives the encoder enough to code to reach the rates asked for; a plain tone can stay far
  // below its rate, as the sine row of ToolEncoderRate expects.
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", in, "synth", "4", "pinknoise", "gain", "-6"});
  auto rate = [&](const std::vector<std::string> &options, const std::string &name) {
    ProgramResult r = RunProgram(EncoderArgs(options, {in}, dir.file(name)));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would not
    // compile in a lambda that returns one.
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return Bitrate(Probe(dir.file(name)));
  };
  // The margin is wide because this rate is the whole file's: 15 % around 96000 allows 81600 to
  // 110400.
  EXPECT_NEAR(rate({"-cbr", "96000"}, "cbr.m4a"), 96000, 96000 * 0.15);
  EXPECT_NEAR(rate({"-br", "160000"}, "br.m4a"), 160000, 160000 * 0.15);
  // A quality promises no rate, so only the order is checked: more quality must cost more bits.
  const double low = rate({"-q", "0.2"}, "q2.m4a"), mid = rate({"-q", "0.5"}, "q5.m4a"),
               high = rate({"-q", "0.9"}, "q9.m4a");
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, high);
}

// Asked is text because it goes into the option, the expected last row and the test's name. The
// rate reached must lie in [ReachedAtLeast, ReachedBelow).
struct RateCase {
  const char *Signal;
  const char *Asked;     // kbit/s
  double ReachedAtLeast; // kbit/s
  double ReachedBelow;
};

class ToolEncoderRate : public testing::TestWithParam<RateCase> {};

// Dense audio gets the high constant rates; sparse audio stays below them, and the last row
// says the rate reached either way.
TEST_P(ToolEncoderRate, ReachedIsTheLastRow) {
  TempDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.m4a");
  const std::string signal = GetParam().Signal;
  if (signal == "sine") {
    MakeWav(in, 44100, 2, 4 * 44100);
  } else {
    // Noise of its own in each channel: one noise in both would be coded once, as mid alone.
    const std::string left = dir.file("l.wav"), right = dir.file("r.wav");
    for (const auto &side : {left, right})
      MustRun({"sox", "-r", "44100", "-c", "1", "-n", "-b", "16", side, "synth", "4", "whitenoise",
               "gain", "-6"});
    MustRun({"sox", "-M", left, right, in});
  }
  ProgramResult r =
      RunProgram(EncoderArgs({"-cbr", std::string(GetParam().Asked) + "000"}, {in}, out));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The audio stream's own rate, since the last row speaks of the audio and the file's rate would
  // add the container.
  const double probed = AudioBitrate(Probe(out)) / 1000;
  EXPECT_GE(probed, GetParam().ReachedAtLeast);
  EXPECT_LT(probed, GetParam().ReachedBelow);
  const std::string row = LastRow(r.Output);
  const std::string tail = " kbit/s (asked " + std::string(GetParam().Asked) + ")";
  ASSERT_EQ(row.substr(0, 18), "Average bit rate: ") << r.Output;
  // At least one character must stand between the two fixed texts, or there would be no number for
  // stod below.
  ASSERT_GT(row.size(), 18 + tail.size());
  EXPECT_EQ(row.substr(row.size() - tail.size()), tail);
  EXPECT_NEAR(std::stod(row.substr(18)), probed, probed * 0.01) << row;
}

// The noise rows allow about 3 % either way, 370 to 392 around 381. The sine asks for the same 381
// but must stay under 300, which shows that the last row reports the rate reached and does not
// repeat the one asked.
INSTANTIATE_TEST_SUITE_P(Signals, ToolEncoderRate,
                         testing::Values(RateCase{"noise", "381", 370, 392},
                                         RateCase{"noise", "285", 277, 293},
                                         RateCase{"sine", "381", 150, 300}),
                         [](const auto &info) {
                           // The signal alone would name two tests alike; with the rate they are
                           // noise_381, noise_285 and sine_381.
                           return std::string(info.param.Signal) + "_" + info.param.Asked;
                         });

TEST(ToolEncoder, KeepsEveryChapterInTheTrackBeyond255Inputs) {
  TempDir dir;
  const std::string in = dir.file("short.wav");
  // 400 samples at 8000 Hz last 0.05 s, less than one 1024-sample frame, so several chapters start
  // within the same frame. The last of 300 starts at 299 * 0.05 = 14.95 s.
  MakeWav(in, 8000, 1, 400);
  const std::string out = dir.file("many.m4a");
  ProgramResult r =
      RunProgram(EncoderArgs({"-cbr", "16000"}, std::vector<std::string>(300, in), out));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  QJsonObject probe = Probe(out);
  EXPECT_EQ(AudioDurationTs(probe), 300 * 400);
  std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 300u);
  EXPECT_NEAR(starts[299], 299 * 0.05, 0.001);
  // The chpl list counts its entries in one byte: readers showed its first 255 alone.
  EXPECT_EQ(ReadTextFile(out).find("chpl"), std::string::npos);
  EXPECT_NE(r.Output.find("Chapters: 300, more than the movie's chapter list holds (255)"),
            std::string::npos)
      << r.Output;

  // The tagger finds every chapter again, the last one too.
  ProgramResult tag =
      RunProgram({BuiltProgram("neroAacTag.exe"), out, "-chapter:300", "-meta:Title=Last"});
  ASSERT_EQ(tag.ExitCode, 0) << tag.Output;
  const std::vector<std::string> titles = ChapterTitles(Probe(out));
  ASSERT_EQ(titles.size(), 300u);
  // The neighbour keeps its old title, so the new one went to chapter 300 and to no other near it.
  EXPECT_EQ(titles[298], "Chapter 299");
  EXPECT_EQ(titles[299], "Last");
  // Writing the titles anew must not bring back the list that the encoder left out.
  EXPECT_EQ(ReadTextFile(out).find("chpl"), std::string::npos);
}

// Name also picks the branch of the test that makes the bad input. A name that matches no branch
// leaves other.wav unmade, so a misspelt one would run as a missing input.
struct RefusalCase {
  const char *Name;
  const char *Message; // a piece of the error text
};

class ToolEncoderRefuses : public testing::TestWithParam<RefusalCase> {};

// The bad input comes second, behind one that opens well, except in the cases about the output,
// where the input is good and alone. In each case the folder must list afterwards what it listed
// before.
TEST_P(ToolEncoderRefuses, BadInputWithAClearMessageAndNoFile) {
  TempDir dir;
  const std::string good = dir.file("good.wav"), other = dir.file("other.wav");
  MakeWav(good, 44100, 2, 44100);
  std::vector<std::string> inputs = {good, other};
  std::string out = dir.file("out.m4a");
  const std::string name = GetParam().Name;
  if (name == "text named .wav") {
    WriteTextFile(other, "this is not audio at all\n");
  } else if (name == "wav cut in half") {
    const std::string whole = ReadTextFile(good);
    // The header still declares the full length, so half of the audio it promises is absent.
    std::ofstream(other, std::ios::binary) << whole.substr(0, whole.size() / 2);
  } else if (name == "rf64 cut in half" || name == "wave64 cut in half") {
    MakeWav(other, 44100, 2, 44100, {"-b", "16", "-t", name[0] == 'r' ? "wavpcm" : "w64"});
    std::string whole = ReadTextFile(other);
    // In the canonical file the 16 bytes of the format body start at 20 and the audio at 44. They
    // are wrapped again as RF64, and the cut comes after that, so the ds64 chunk still declares
    // the whole size.
    if (name[0] == 'r')
      whole = Rf64Wave(whole.substr(20, 16), whole.substr(44));
    std::ofstream(other, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  } else if (name == "mixed sample rates") {
    MakeWav(other, 48000, 2, 48000);
  } else if (name == "mixed channel counts") {
    MakeWav(other, 44100, 6, 44100); // only mono is up-mixed
  } else if (name == "named pipe") {
    // Opening a pipe for reading waits for a writer, so an encoder that did not look at the file's
    // type first would hang here instead of failing.
    ASSERT_EQ(mkfifo(other.c_str(), 0600), 0); // no writer ever comes
  } else if (name == "not a number in a float wav") {
    MakeWav(other, 44100, 2, 44100, {"-e", "floating-point", "-b", "32"});
    std::string wav = ReadTextFile(other);
    // The data chunk is searched for because a float file may hold more chunks before it. Past its
    // 8 bytes of name and size, a frame is two 4-byte floats, so frame 22050 is the one at 0.5 s
    // that the message must name.
    const size_t nan = wav.find("data") + 8 + 8 * 22050;
    // These bytes are 0x7FC00000 in little-endian order, a quiet NaN, put in the left channel of
    // that frame.
    wav.replace(nan, 4, std::string("\0\0\xC0\x7F", 4));
    std::ofstream(other, std::ios::binary | std::ios::trunc) << wav;
  } else if (name == "zero channels") {
    // Refused while the reader is half open: under the sanitizer this also shows that
    // nothing it opened leaks.
    MakeWav(other, 44100, 2, 4410, {"-t", "wavpcm"});
    std::string wav = ReadTextFile(other);
    // Bytes 22 and 23 of the header hold the channel count.
    wav[22] = wav[23] = '\0';
    std::ofstream(other, std::ios::binary | std::ios::trunc) << wav;
  } else if (name == "missing input") {
    // other.wav is never made
  } else if (name == "unwritable folder") {
    inputs = {good};
    MustRun({"mkdir", dir.file("locked")});
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    out = dir.file("locked/out.m4a");
  } else if (name == "missing folder") {
    inputs = {good};
    out = dir.file("nowhere/out.m4a");
  } else if (name == "unknown extension") {
    inputs = {good};
    out = dir.file("out.ogg");
  }
  // Root, for one, may write into the folder in spite of its mode; the encoder would then rightly
  // succeed and the case would test nothing.
  if (name == "unwritable folder" && access(dir.file("locked").c_str(), W_OK) == 0)
    GTEST_SKIP() << "running with rights that ignore folder permissions";
  // Taken once the fixtures are made, so that whatever is new afterwards comes from the encoder.
  const auto before = FolderEntries(dir.path());
  ProgramResult r = RunProgram(EncoderArgs({"-cbr", "128000"}, inputs, out));
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("Error: "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_EQ(FolderEntries(dir.path()), before);
  if (name == "unwritable folder") {
    EXPECT_TRUE(FolderEntries(dir.file("locked")).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolEncoderRefuses,
    testing::Values(
        RefusalCase{"text named .wav", "other.wav"}, RefusalCase{"wav cut in half", "cut short"},
        RefusalCase{"rf64 cut in half", "cut short"},
        RefusalCase{"wave64 cut in half", "cut short"},
        RefusalCase{"mixed sample rates", "share one sample rate"},
        RefusalCase{"mixed channel counts", "share one sample rate and channel layout"},
        RefusalCase{"zero channels", "other.wav"}, RefusalCase{"missing input", "No such file"},
        RefusalCase{"named pipe", "other.wav\" is not a regular file"},
        RefusalCase{
            "not a number in a float wav",
            "other.wav\" holds a sample that is not a number (NaN or infinity) at 0.500 seconds"},
        RefusalCase{"unwritable folder", "Permission denied"},
        RefusalCase{"missing folder", "No such file or directory"},
        RefusalCase{"unknown extension", ".m4a, .m4b, .m4r or .mp4"}),
    NamedRow());

// The input is good, so the file in the way is the only reason to fail. Its contents must survive,
// and the exact list of names also rules out a temporary file left beside it.
TEST(ToolEncoder, NeverReplacesAnExistingFile) {
  TempDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("taken.m4a");
  MakeWav(in, 44100, 2, 4410);
  WriteTextFile(out, "precious");
  ProgramResult r = RunProgram(EncoderArgs({"-q", "0.5"}, {in}, out));
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("exists"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadTextFile(out), "precious");
  EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"in.wav", "taken.m4a"}));
}

struct KillSignal {
  const char *Name;
  int Number;
};

class ToolEncoderKilled : public testing::TestWithParam<KillSignal> {};

TEST_P(ToolEncoderKilled, MidwayLeavesNothingBehind) {
  TempDir dir;
  const std::string in = dir.file("long.wav");
  // Two minutes of audio give the encoder enough work to be caught in the middle of it.
  MakeWav(in, 44100, 2, 44100 * 120);
  const auto before = FolderEntries(dir.path());
  // Killed while it writes its output, which is unnamed until whole.
  const ProgramResult r = InterruptWhenWriting(
      EncoderArgs({"-cbr", "128000"}, {in}, dir.file("out.m4a")), dir.path(), GetParam().Number);
  // 128 plus the signal's number, 137 for SIGKILL, rules out a run that had finished before the
  // signal came.
  ASSERT_EQ(r.ExitCode, 128 + GetParam().Number) << r.Output;
  EXPECT_EQ(FolderEntries(dir.path()), before);
}

// SIGKILL can't be handled, so no clean-up of the encoder's own can run then; SIGTERM and SIGINT
// leave it that chance.
INSTANTIATE_TEST_SUITE_P(Signals, ToolEncoderKilled,
                         testing::Values(KillSignal{"SIGKILL", SIGKILL},
                                         KillSignal{"SIGTERM", SIGTERM},
                                         KillSignal{"SIGINT", SIGINT}),
                         NamedRow());

// Rewrites the little-endian 32-bit number at `at`.
void PutLe32(std::string &bytes, size_t at, uint32_t value) {
  // Overwrites in place and never grows the string, so at + 3 must lie inside it.
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = char(value >> (8 * i));
}

void ChunksAroundFmtAndData(std::string &wav) {
  // JUNK before fmt and a LIST after the data: a reader must walk the chunks.
  const std::string junk = std::string("JUNK\x06\0\0\0", 8) + std::string(6, '\0');
  const std::string list = std::string("LIST\x04\0\0\0INFO", 12);
  // The first 12 bytes are RIFF, its size and WAVE, so JUNK lands right before the format chunk.
  // Its 14 bytes move format and audio away from offsets 20 and 44, where a reader with fixed
  // offsets would look for them.
  wav = wav.substr(0, 12) + junk + wav.substr(12) + list;
  // The RIFF size counts everything behind its own 8 bytes, so it has to follow the two chunks
  // added.
  PutLe32(wav, 4, uint32_t(wav.size() - 8));
}

// Adds 1000 frames' worth of 16-bit stereo without touching either size: a reader that went on to
// the end of the file would find 13345 samples instead of 12345.
void BytesAfterTheDataThatAreNoChunk(std::string &wav) {
  // The data chunk's size is the audio's end.
  wav += std::string(4 * 1000, '\x7F');
}

// The chunk declares 65536 bytes and holds 137. The RIFF size is brought up to date, so the
// chunk's own size is the only thing wrong in the file.
void DamagedChunkAfterTheData(std::string &wav) {
  // A chunk whose size runs past the end of the file is not audio either.
  wav += "LIST" + Le32Bytes(0x10000) + std::string(137, '\x55');
  PutLe32(wav, 4, uint32_t(wav.size() - 8));
}

// The canonical file as RF64, or BW64, with its sizes in the ds64 chunk.
void AsRf64(std::string &wav) { wav = Rf64Wave(wav.substr(20, 16), wav.substr(44)); }
// The -1 lets the ds64 chunk declare the audio's own size. The offsets 20 and 44 hold only in a
// canonical file, which is why the rows that use this have sox write wavpcm.
void AsBw64(std::string &wav) { wav = Rf64Wave(wav.substr(20, 16), wav.substr(44), -1, "BW64"); }

// In the 24-bit stereo row a frame is 6 bytes, so 3 bytes are half a frame: the data size becomes
// 12345 * 6 + 3 = 74073, and the length must still come out as 12345.
void PartialFrameAtTheEnd(std::string &wav) {
  // Three stray bytes after the last whole frame, counted in the data size.
  wav += std::string(3, '\x11');
  // The data chunk is the last one here, so its size is all that follows its 8 bytes of name and
  // size.
  PutLe32(wav, wav.find("data") + 4, uint32_t(wav.size() - wav.find("data") - 8));
  PutLe32(wav, 4, uint32_t(wav.size() - 8));
}

struct WavLayout {
  const char *Name;
  std::vector<std::string> SoxOptions;
  // Changes the finished file's bytes before the encoder sees them; null leaves the file as sox
  // wrote it.
  void (*edit)(std::string &wav) = nullptr;
};

class ToolEncoderReads : public testing::TestWithParam<WavLayout> {};

TEST_P(ToolEncoderReads, EveryWavLayoutToItsExactLength) {
  TempDir dir;
  const std::string in = dir.file("in.wav");
  // 12345 samples are 12 AAC frames and 57 samples more, so a length rounded to whole frames, or a
  // stray sample from a neighbouring chunk, fails the comparison below.
  MakeWav(in, 32000, 2, 12345, GetParam().SoxOptions);
  if (GetParam().edit) {
    std::string wav = ReadTextFile(in);
    GetParam().edit(wav);
    std::ofstream(in, std::ios::binary | std::ios::trunc) << wav;
  }
  ProgramResult r = RunProgram(EncoderArgs({"-q", "0.3"}, {in}, dir.file("out.mp4")));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(AudioDurationTs(Probe(dir.file("out.mp4"))), 12345);
}

// sox writes 24 bits in the extensible form unless -t wavpcm asks for the plain one, which gives
// the two 24-bit rows. The rows with an edit use wavpcm too, as their edits count on its layout.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ToolEncoderReads,
    testing::Values(
        WavLayout{"unsigned_8_bit", {"-b", "8"}},
        WavLayout{"plain_24_bit", {"-b", "24", "-t", "wavpcm"}},
        WavLayout{"extensible_24_bit", {"-b", "24"}}, WavLayout{"signed_32_bit", {"-b", "32"}},
        WavLayout{"float_64_bit", {"-e", "floating-point", "-b", "64"}},
        WavLayout{
            "chunks_around_fmt_and_data", {"-b", "16", "-t", "wavpcm"}, ChunksAroundFmtAndData},
        WavLayout{"bytes_after_the_data_that_are_no_chunk",
                  {"-b", "16", "-t", "wavpcm"},
                  BytesAfterTheDataThatAreNoChunk},
        WavLayout{
            "damaged_chunk_after_the_data", {"-b", "16", "-t", "wavpcm"}, DamagedChunkAfterTheData},
        WavLayout{"rf64", {"-b", "16", "-t", "wavpcm"}, AsRf64},
        WavLayout{"bw64_24_bit", {"-b", "24", "-t", "wavpcm"}, AsBw64},
        WavLayout{"wave64", {"-b", "16", "-t", "w64"}},
        WavLayout{"wave64_float", {"-e", "floating-point", "-b", "32", "-t", "w64"}},
        WavLayout{"partial_frame_at_the_end", {"-b", "24", "-t", "wavpcm"}, PartialFrameAtTheEnd}),
    NamedRow());

// Carried is the rate the output must have. Said is the text that must follow the two rates in the
// encoder's row; left empty, it asks nothing of the rest of that row.
struct ResampleCase {
  int Rate;
  int Carried;
  std::vector<std::string> Options = {};
  const char *Said = "";
};

class ToolEncoderResamples : public testing::TestWithParam<ResampleCase> {};

TEST_P(ToolEncoderResamples, ARateAacDoesNotCarryToTheExactLengthWithChaptersInPlace) {
  TempDir dir;
  const int rate = GetParam().Rate, carried = GetParam().Carried;
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), out = dir.file("out.m4a");
  // The odd 7 and 3 samples keep most lengths from converting evenly: at 192000 Hz the first input
  // has 144007 samples, which at 48000 Hz are 36001.75 and so count as 36002.
  const int64_t lengthA = rate * 3 / 4 + 7, lengthB = rate / 2 + 3;
  MakeWav(a, rate, 2, lengthA, {"-b", "24"});
  MakeWav(b, rate, 2, lengthB, {"-b", "24"});
  std::vector<std::string> options = {"-q", "0.5"};
  options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
  ProgramResult r = RunProgram(EncoderArgs(options, {a, b}, out));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Resampling: " + std::to_string(rate) + " Hz to " +
                          std::to_string(carried) + " Hz" + GetParam().Said),
            std::string::npos)
      << r.Output;

  const auto atCarried = [&](int64_t samples) {
    return (samples * carried + rate / 2) / rate; // rounded to the nearest
  };
  QJsonObject probe = Probe(out);
  EXPECT_EQ(probe["streams"].toArray()[0].toObject()["sample_rate"].toString().toInt(), carried);
  // Each input is rounded by itself and the results are added, 36002 + 24001 = 60003 for 192000 to
  // 48000 Hz, so the second chapter starts on a whole sample.
  EXPECT_EQ(AudioDurationTs(probe), atCarried(lengthA) + atCarried(lengthB));
  const std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(starts[1], double(atCarried(lengthA)) / carried, 0.001);
  // MediaInfo words the rate in its own way, such as 44.1 kHz, so only the whole kilohertz are
  // looked for: 44 for 44100, 7 for 7350.
  bool mediaInfoRate = false;
  for (const auto &line : MediaInfoLines(out))
    mediaInfoRate =
        mediaInfoRate || (line.rfind("Sampling rate", 0) == 0 &&
                          line.find(std::to_string(carried / 1000)) != std::string::npos);
  EXPECT_TRUE(mediaInfoRate);
  ProgramResult decode = DecodeCheck(out);
  EXPECT_EQ(decode.Output, "");
}

// Without an option, 192000 and 96000 go to 48000, and 176400 and 88200 to 44100, of which they
// are whole multiples. 1000 and 44000 go up, to 7350 and 44100. With keep, the rate may stay as
// high as 96000 or 88200, and a number is taken as asked, even upwards from 44100 to 48000.
INSTANTIATE_TEST_SUITE_P(
    Rates, ToolEncoderResamples,
    testing::Values(ResampleCase{192000, 48000, {}, ", which every AAC player decodes"},
                    ResampleCase{176400, 44100}, ResampleCase{96000, 48000},
                    ResampleCase{88200, 44100}, ResampleCase{64000, 48000},
                    ResampleCase{192000, 96000, {"-samplerate", "keep"}, ", which AAC carries"},
                    ResampleCase{176400, 88200, {"-samplerate", "keep"}},
                    ResampleCase{44100, 48000, {"-samplerate", "48000"}, ", as asked"},
                    ResampleCase{96000, 44100, {"-samplerate", "44100"}}, ResampleCase{1000, 7350},
                    ResampleCase{44000, 44100}),
    [](const auto &info) {
      // Rates come up more than once, so the last option is added to the name: 192000 and
      // 192000_keep.
      return std::to_string(info.param.Rate) +
             (info.param.Options.empty() ? "" : "_" + info.param.Options.back());
    });

// -loudness shows the loudness of what is encoded, all inputs as one, as its last row but the
// bit rate: a 1 kHz sine at -6 dB of full scale in stereo is -6.0 LUFS, as EBU R128 sets its
// scale; silence has none.
TEST(ToolEncoder, ShowsTheLoudnessOfWhatItEncodes) {
  TempDir dir;
  const std::string tone = dir.file("tone.wav"), more = dir.file("more.wav"),
                    silence = dir.file("silence.wav");
  for (const std::string &path : {tone, more})
    MustRun({"sox", "-r", "48000", "-c", "2", "-b", "24", "-n", path, "synth", "2", "sine", "1000",
             "gain", "-6"});
  MustRun({"sox", "-r", "44100", "-c", "1", "-n", silence, "trim", "0", "1"});
  // With a block every 100 ms, 2 s give 17 blocks, 4 s give 37 and 1 s gives 7. Two tones measured
  // one by one would give 34, so 37 shows that blocks run across the join.
  const struct {
    const char *Name;
    std::vector<std::string> Inputs;
    // The gain leads to -18 LUFS: -18 + 5.99 = -12.01 dB. The peak is -6 dB as a factor,
    // 10^(-6/20) = 0.501187.
    std::string Row;
    size_t Blocks; // one every 100 ms from the first 400 ms on
    // Minus infinity stands for silence, which has no loudness; the checks below branch on
    // isfinite for it.
    double Lufs;
  } cases[] = {
      {"one tone", {tone}, "Loudness: -5.99 LUFS, ReplayGain -12.01 dB, peak 0.501187", 17, -5.99},
      {"two inputs as one",
       {tone, more},
       "Loudness: -5.99 LUFS, ReplayGain -12.01 dB, peak 0.501187",
       37,
       -5.99},
      {"silence", {silence}, "Loudness: none, the audio is silent", 7, -HUGE_VAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir.file(std::string(c.Name) + ".m4a");
    const ProgramResult r = RunProgram(EncoderArgs({"-q", "0.5", "-loudness"}, c.Inputs, out));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const size_t row = r.Output.find(c.Row);
    EXPECT_NE(row, std::string::npos) << r.Output;
    // The search starts at the loudness row, which proves the order of the two rows and not just
    // that both are there.
    EXPECT_NE(r.Output.find("Average bit rate", row), std::string::npos) << r.Output;

    // -loudness-blocks shows the same and keeps the blocks it was measured from.
    const std::string blocksFile = dir.file(std::string(c.Name) + ".blocks");
    // The second run needs an output name of its own, "one tone.m4a.m4a" for the first case,
    // because the encoder refuses a file that exists.
    const ProgramResult kept = RunProgram(
        EncoderArgs({"-q", "0.5", "-loudness-blocks", blocksFile}, c.Inputs, out + ".m4a"));
    ASSERT_EQ(kept.ExitCode, 0) << kept.Output;
    EXPECT_NE(kept.Output.find(c.Row), std::string::npos) << kept.Output;
    LoudnessBlocks blocks;
    ASSERT_TRUE(ReadLoudnessBlocks(ReadTextFile(blocksFile), blocks));
    EXPECT_EQ(blocks.Energies.size(), c.Blocks);
    EXPECT_NEAR(blocks.Peak, std::isfinite(c.Lufs) ? 0.501187 : 0.0, 1e-6);
    // Worked out again from the stored blocks alone, so it shows that the file holds what the
    // printed value came from.
    const double loudness = IntegratedLoudness({&blocks});
    if (std::isfinite(c.Lufs)) {
      // Half a unit of the row's last digit, the most that rounding to two decimals can differ.
      EXPECT_NEAR(loudness, c.Lufs, 0.005);
    } else {
      // Compared for equality because the difference of two infinities is NaN, which no tolerance
      // accepts.
      EXPECT_EQ(loudness, -HUGE_VAL);
    }
  }
}

TEST(ToolEncoder, UpMixesAMonoInputToTheOthersChannelsAtFullLevel) {
  TempDir dir;
  const std::string stereo = dir.file("stereo.wav"), mono = dir.file("mono.wav"),
                    out = dir.file("album.m4a");
  MakeWav(stereo, 44100, 2, 44100);
  // The 500 extra samples make the two inputs differ in length, so neither can pass for the other
  // in the total.
  MakeWav(mono, 44100, 1, 44100 + 500);
  ProgramResult r = RunProgram(EncoderArgs({"-q", "0.6"}, {stereo, mono}, out));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("Input 2: " + mono + " (mono, up-mixed to 2 channels)"),
            std::string::npos)
      << r.Output;
  QJsonObject probe = Probe(out);
  EXPECT_EQ(probe["streams"].toArray()[0].toObject()["channels"].toInt(), 2);
  EXPECT_EQ(AudioDurationTs(probe), 44100 + 44100 + 500);
  ASSERT_EQ(ChapterStartsSeconds(probe).size(), 2u);
  EXPECT_NEAR(ChapterStartsSeconds(probe)[1], 1.0, 0.001);

  // The mono part in each channel at the level the mono file has on its own.
  const auto rms = [&](const std::string &file, double from, const std::string &channel) {
    ProgramResult stats =
        RunProgram({"ffmpeg", "-hide_banner", "-nostats", "-ss", std::to_string(from), "-t", "0.6",
                    "-i", file, "-af", "pan=mono|c0=" + channel + ",astats", "-f", "null", "-"});
    // astats reports each channel and then the whole, so the last hit is taken; the text sought is
    // 14 characters long. Without a hit the answer is 0 dB, which the check of the mono file's
    // level below would catch.
    const size_t at = stats.Output.rfind("RMS level dB: ");
    return at == std::string::npos ? 0.0 : std::stod(stats.Output.substr(at + 14));
  };
  const double alone = rms(mono, 0.2, "c0");
  EXPECT_LT(alone, -1.0);
  // The mono input starts at 1.0 s of the album, so 1.2 s there and 0.2 s in its own file are the
  // same stretch of audio. A channel 3 dB quieter, as from a mix that splits the power, would miss
  // the 0.5 dB margin.
  EXPECT_NEAR(rms(out, 1.2, "c0"), alone, 0.5);
  EXPECT_NEAR(rms(out, 1.2, "c1"), alone, 0.5);
}

TEST(ToolEncoder, FailsNamingAnInputCutShortWhileItIsRead) {
  TempDir dir;
  const std::string in = dir.file("long.wav"), out = dir.file("out.m4a");
  constexpr int64_t Samples = 44100 * 120;
  MakeWav(in, 44100, 2, Samples);
  const auto before = FolderEntries(dir.path());
  // In one thread the encoder reads its input once, front to back. Stopped once it is at work,
  // it has read what its descriptor's offset says; the file is cut a second past that, so that
  // it meets the cut whatever its speed.
  int64_t kept = 0;
  ProgramResult r = ActWhenSeen(
      EncoderArgs({"-cbr", "128000", "-threads", "1"}, {in}, out), "Processed 2 ", [&](pid_t pid) {
        kill(pid, SIGSTOP);
        // SIGSTOP takes effect a little after kill() returns, and the offset may move until then,
        // so it is read only once the process stands still.
        const bool stopped = WaitFor([&] { return Stopped(pid); }, 10000);
        const long long offset = OffsetIn(pid, in);
        // Takes off the 44 header bytes, divides by the 4 bytes of a 16-bit stereo frame and adds
        // one second. An offset of 1764044 means 441000 samples read and 485100 kept. An offset
        // below 44 counts as no audio read.
        kept = (std::max(offset, 44LL) - 44) / 4 + 44100;
        // Cuts only when the encoder stands still and the cut would shorten the file; truncate to
        // a longer size would extend it with zeros.
        if (stopped && kept < Samples) {
          EXPECT_EQ(truncate(in.c_str(), 44 + 4 * kept), 0);
        }
        // Comes before the two assertions, because a failing ASSERT leaves the lambda at once and
        // the encoder would stay stopped.
        kill(pid, SIGCONT);
        ASSERT_TRUE(stopped);
        ASSERT_LT(kept, Samples) << "read " << offset << " bytes before it was stopped";
      });
  // Exactly 1 and not just any failure, so that an encoder ended by a signal at the cut does not
  // pass.
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find("Error: \"" + in + "\" ended after " + std::to_string(kept) + " of the " +
                          std::to_string(Samples) + " samples"),
            std::string::npos)
      << r.Output;
  EXPECT_EQ(FolderEntries(dir.path()), before);
}

namespace {

// Means that no -to is given. A sample number is never negative, so this can't be mistaken for
// one.
constexpr int64_t ToEnd = -1;

// An -if with its range, as the job gives a track of an album image.
std::vector<std::string> RangeArgs(const std::string &input, int64_t from, int64_t to) {
  std::vector<std::string> args = {"-if", input};
  // A start of 0 is left out as well, so the range from 0 to ToEnd is a bare -if.
  if (from > 0)
    args.insert(args.end(), {"-from", std::to_string(from)});
  if (to != ToEnd)
    args.insert(args.end(), {"-to", std::to_string(to)});
  return args;
}

// Takes each input as a group of arguments, unlike EncoderArgs, because -from and -to belong to
// the -if before them and must stay with it.
ProgramResult EncodeRanges(const std::vector<std::string> &options,
                           const std::vector<std::vector<std::string>> &inputs,
                           const std::string &output) {
  std::vector<std::string> argv = {Encoder};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const auto &input : inputs)
    argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), {"-of", output});
  return RunProgram(argv);
}

// The stream itself and its gapless info: the file around it also holds the time it was
// written.
std::string Stream(const std::string &path) {
  return AudioPackets(path) + FormatTag(Probe(path), "iTunSMPB");
}

// A square wave and a sweep, so that a frame boundary moved by one sample shows in every
// packet.
void MakeImage(const std::string &path, int rate, int64_t samples,
               const std::vector<std::string> &format) {
  // Rate and channels describe the null input, so sox neither resamples nor remixes.
  std::vector<std::string> argv = {"sox", "-R", "-r", std::to_string(rate), "-c", "2", "-n"};
  argv.insert(argv.end(), format.begin(), format.end());
  // The format's options stand before the path and so describe the file written, while the rate
  // and channels before -n describe the input. The s after the number makes sox count samples, not
  // seconds.
  argv.insert(argv.end(), {path, "synth", std::to_string(samples) + "s", "square", "110", "sine",
                           "300-2000", "vol", "0.5"});
  MustRun(argv);
}

void StreamedSize(std::string &wav) {
  // As a pipe writes it: no size known when the header was written.
  PutLe32(wav, 4, 0xFFFFFFFFu);
  PutLe32(wav, wav.find("data") + 4, 0xFFFFFFFFu);
}

constexpr int64_t ImageLength = 321930; // 7.3 s at 44.1 kHz

// The shift, within a few samples, at which the decoded `coded` lines up best with
// `original` (both interleaved stereo): a range cut a sample off shows here even where the
// encoder would cut the file it is compared with the same way.
int BestShift(const std::vector<float> &original, const std::vector<float> &coded) {
  constexpr int reach = 4;
  const int64_t frames = int64_t(std::min(original.size(), coded.size()) / 2);
  int best = 0;
  double bestError = -1;
  // A positive shift means the coded audio comes late: frame i of the original is compared with
  // frame i + shift of the decoded one.
  for (int shift = -reach; shift <= reach; ++shift) {
    double error = 0;
    // Leaving out 4 frames at both ends keeps i + shift between 0 and frames - 1 for every shift
    // tried.
    for (int64_t i = reach; i < frames - reach; ++i)
      for (int64_t c = 0; c < 2; ++c) {
        const double e = coded[size_t(2 * (i + shift) + c)] - original[size_t(2 * i + c)];
        error += e * e;
      }
    // No sum of squares is negative, so -1 marks that there is none yet. With 8 frames or fewer
    // nothing is compared, every error is 0 and the first shift, -4, stays the best; callers must
    // bring more audio than that.
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = shift;
    }
  }
  return best;
}

struct RangeCase {
  const char *Name;
  std::vector<std::string> Format; // sox options of the image
  // Counted in samples at the image's own rate, From included and To not; ToEnd leaves the end
  // open.
  int64_t From, To;
  const char *CutCodec = nullptr; // ffmpeg's atrim writes the cut in it; else sox trim does
  int Rate = 44100;
  int Carried = 44100;                      // the rate AAC carries it at
  const char *Type = ".wav";                // of the image
  void (*Edit)(std::string &wav) = nullptr; // of the image's header, after the cut
};

class ToolEncoderRange : public testing::TestWithParam<RangeCase> {};

// The image's samples [from, to) give the stream a file cut to them gives: the same packets,
// the same gapless info, the exact length.
TEST_P(ToolEncoderRange, EncodesWhatAFileCutToItGives) {
  const RangeCase &c = GetParam();
  TempDir dir;
  const std::string image = dir.file(std::string("image") + c.Type), cut = dir.file("cut.wav");
  // Keeps the 7.3 s at every rate: 321930 samples at 44100 Hz become 1401600 at 192000 Hz.
  const int64_t imageLength = ImageLength * c.Rate / 44100;
  MakeImage(image, c.Rate, imageLength, c.Format);
  if (c.CutCodec) {
    // atrim's end_sample is the first sample dropped, so it cuts the same half-open range as -from
    // and -to.
    std::string trim = "atrim=start_sample=" + std::to_string(c.From);
    if (c.To != ToEnd)
      trim += ":end_sample=" + std::to_string(c.To);
    MustRun({"ffmpeg", "-v", "error", "-i", image, "-af", trim, "-c:a", c.CutCodec, cut});
  } else {
    std::vector<std::string> argv = {"sox", "-R", image, cut, "trim", std::to_string(c.From) + "s"};
    // The = makes sox read the number as a position from the start of the file; without it, it
    // would be a length counted from From.
    if (c.To != ToEnd)
      argv.push_back("=" + std::to_string(c.To) + "s");
    MustRun(argv);
  }
  // The cut is already made here, so the tools that made it read the image with its true sizes.
  if (c.Edit) {
    std::string wav = ReadTextFile(image);
    c.Edit(wav);
    std::ofstream(image, std::ios::binary | std::ios::trunc) << wav;
  }
  const std::string ranged = dir.file("ranged.m4a"), whole = dir.file("cut.m4a");
  // Both runs get the same options and one thread, so the input is the only thing that differs
  // between them.
  const std::vector<std::string> options = {"-q", "0.5", "-threads", "1"};
  ProgramResult r = EncodeRanges(options, {RangeArgs(image, c.From, c.To)}, ranged);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  ProgramResult reference = EncodeRanges(options, {{"-if", cut}}, whole);
  ASSERT_EQ(reference.ExitCode, 0) << reference.Output;

  EXPECT_EQ(Stream(ranged), Stream(whole));
  // At 192000 Hz the 600004 samples from 400004 to 1000008 become exactly 150001 at 48000 Hz, so
  // no rounding comes in.
  const int64_t length = ((c.To == ToEnd ? imageLength : c.To) - c.From) * c.Carried / c.Rate;
  EXPECT_EQ(AudioDurationTs(Probe(ranged)), length);
  EXPECT_EQ(TagLibGaplessSamples(ranged), length);
  EXPECT_EQ(ChapterStartsSeconds(Probe(ranged)), std::vector<double>{0.0});
  EXPECT_EQ(DecodeCheck(ranged).Output, "");
  // BestShift pairs samples one to one, which has no meaning once the rate has changed.
  if (c.Carried == c.Rate) {
    const std::vector<float> original = Decoded(cut), coded = Decoded(ranged);
    // The decoded audio may run on past the original, but a shorter one would have lost samples.
    EXPECT_GE(coded.size(), original.size());
    // 64 values are 32 stereo frames. The one-sample ranges fall below that and would get a shift
    // that says nothing.
    if (original.size() > 64) {
      EXPECT_EQ(BestShift(original, coded), 0);
    }
  }
  const std::string to = c.To == ToEnd ? "its end" : std::to_string(c.To);
  EXPECT_NE(r.Output.find("Input 1: " + image + " (samples " + std::to_string(c.From) + " to " +
                          to + ")"),
            std::string::npos)
      << r.Output;
}

// The rows take the edges of a range: one sample, the last sample, the whole file by its numbers,
// and only one end given. 123457 lies 577 samples into a frame counted from the image's start, so
// a start moved to a frame border would show. In streamed_size the header knows no length, so the
// end must come from the file itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolEncoderRange,
    testing::Values(
        RangeCase{"middle", {"-b", "16"}, 123457, 300001},
        RangeCase{"one_sample", {"-b", "16"}, 200000, 200001},
        RangeCase{"from_to_the_end", {"-b", "24"}, 77777, ToEnd, "pcm_s24le"},
        RangeCase{"to_alone", {"-e", "floating-point", "-b", "32"}, 0, 99999, "pcm_f32le"},
        RangeCase{"whole_by_numbers", {"-b", "16"}, 0, ImageLength},
        RangeCase{"last_sample", {"-b", "16"}, ImageLength - 1, ImageLength, "pcm_s16le"},
        RangeCase{"resampled", {"-b", "24"}, 400004, 1000008, nullptr, 192000, 48000},
        RangeCase{"flac_image", {"-b", "16"}, 123457, 300001, nullptr, 44100, 44100, ".flac"},
        RangeCase{"streamed_size",
                  {"-b", "16", "-t", "wavpcm"},
                  123457,
                  ToEnd,
                  "pcm_s16le",
                  44100,
                  44100,
                  ".wav",
                  StreamedSize}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace

// Tracks of an image in any order, beside a file of their own: each range one chapter, all
// joined as the files cut to them would be.
TEST(ToolEncoder, JoinsRangesAsTheFilesCutToThem) {
  TempDir dir;
  const std::string image = dir.file("image.wav"), other = dir.file("other.wav");
  MakeImage(image, 44100, ImageLength, {"-b", "16"});
  MakeWav(other, 44100, 1, 12345);
  // Neither border is a multiple of 1024, so both joins fall inside an AAC frame.
  const int64_t a = 100003, b = 250001;
  const std::vector<std::pair<std::string, std::vector<std::string>>> cuts = {
      {"1.wav", {"trim", "0s", "=" + std::to_string(a) + "s"}},
      {"2.wav", {"trim", std::to_string(a) + "s", "=" + std::to_string(b) + "s"}},
      {"3.wav", {"trim", std::to_string(b) + "s"}}};
  for (const auto &[name, effect] : cuts) {
    std::vector<std::string> argv = {"sox", "-R", image, dir.file(name)};
    argv.insert(argv.end(), effect.begin(), effect.end());
    MustRun(argv);
  }
  const std::vector<std::string> options = {"-cbr", "160000", "-threads", "1"};
  auto encode = [&](const std::vector<std::vector<std::string>> &inputs, const std::string &out) {
    ProgramResult r = EncodeRanges(options, inputs, dir.file(out));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return Stream(dir.file(out));
  };

  // The image's tracks in order are the image.
  const std::string tracks = encode(
      {RangeArgs(image, 0, a), RangeArgs(image, a, b), RangeArgs(image, b, ToEnd)}, "tracks.m4a");
  // The three ranges leave no sample out and repeat none, so their stream must equal that of the
  // undivided image; a frame ended early or padded at a join would change the packets.
  EXPECT_EQ(tracks, encode({{"-if", image}}, "image.m4a"));
  const QJsonObject probe = Probe(dir.file("tracks.m4a"));
  EXPECT_EQ(AudioDurationTs(probe), ImageLength);
  const std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NEAR(starts[1], a / 44100.0, 0.001);
  EXPECT_NEAR(starts[2], b / 44100.0, 0.001);

  // Out of order, with a mono file between them (-to and -from in either order).
  EXPECT_EQ(encode({{"-if", image, "-to", std::to_string(b), "-from", std::to_string(a)},
                    {"-if", other},
                    RangeArgs(image, 0, a)},
                   "mixed.m4a"),
            encode({{"-if", dir.file("2.wav")}, {"-if", other}, {"-if", dir.file("1.wav")}},
                   "mixed-cut.m4a"));
  // Both ranges and the mono file together are 149998 + 12345 + 100003 = 262346 samples, the same
  // number as b + 12345 below.
  EXPECT_EQ(AudioDurationTs(Probe(dir.file("mixed.m4a"))), b - a + 12345 + a);
  EXPECT_EQ(TagLibGaplessSamples(dir.file("mixed.m4a")), b + 12345);
}

struct RangeRefusal {
  const char *Name;
  std::vector<std::string> Args; // after the encoder: $IN the 44100-sample WAV, $FLAC as FLAC
  const char *Message;
};

class ToolEncoderRangeRefuses : public testing::TestWithParam<RangeRefusal> {};

TEST_P(ToolEncoderRangeRefuses, NamingTheArgumentAndWritingNothing) {
  TempDir dir;
  const std::string in = dir.file("in.wav"), flac = dir.file("in.flac");
  MakeWav(in, 44100, 2, 44100);
  // Made from the same WAV, so both files end after 44100 samples and the limits in the cases hold
  // for either.
  MustRun({"sox", in, flac});
  // Puts the real paths in place of the marks, in the arguments and in the expected message alike,
  // since the folder is known only at run time. Each search starts at the beginning again, so a
  // path must not hold a mark itself or the loop would not end.
  auto named = [&](std::string text) {
    for (const auto &[mark, path] : {std::pair{"$IN", in}, std::pair{"$FLAC", flac}})
      for (size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, std::strlen(mark), path);
    return text;
  };
  std::vector<std::string> argv = {Encoder, "-q", "0.5"};
  for (const std::string &arg : GetParam().Args)
    argv.push_back(named(arg));
  // Because -of comes after the case's arguments, the -to of missing_value is followed by "-of"
  // and not by the end of the line: the encoder must not take an option for a number.
  argv.insert(argv.end(), {"-of", dir.file("out.m4a")});
  const auto before = FolderEntries(dir.path());
  ProgramResult r = RunProgram(argv);
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("Error: "), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(named(GetParam().Message)), std::string::npos) << r.Output;
  EXPECT_EQ(FolderEntries(dir.path()), before);
}

// The limits are tried one step too far: samples run from 0 to 44099, so -from 44100 is the first
// start refused, and since -to is exclusive, 44101 is the first end refused. The odd spellings are
// those a lenient parser lets through: strtoll skips a blank, takes a plus sign and reads 1e3 as
// 1. The number of twenty nines does not fit into 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolEncoderRangeRefuses,
    testing::Values(
        RangeRefusal{"from_past_the_end",
                     {"-if", "$IN", "-from", "50000"},
                     "-from 50000 of input 1 \"$IN\" lies at or past its end: it holds 44100 "
                     "samples; nothing was written"},
        RangeRefusal{"from_at_the_end", {"-if", "$IN", "-from", "44100"}, "-from 44100 of input 1"},
        RangeRefusal{"to_past_the_end",
                     {"-if", "$IN", "-if", "$IN", "-from", "5", "-to", "44101"},
                     "-to 44101 of input 2 \"$IN\" lies past its end: it holds 44100 samples"},
        RangeRefusal{"flac_from_past_the_end",
                     {"-if", "$FLAC", "-from", "44100"},
                     "-from 44100 of input 1 \"$FLAC\" lies at or past its end: it holds 44100"},
        RangeRefusal{"flac_to_past_the_end",
                     {"-if", "$FLAC", "-to", "44101"},
                     "-to 44101 of input 1 \"$FLAC\" lies past its end: it holds 44100"},
        RangeRefusal{"start_after_end",
                     {"-if", "$IN", "-from", "300", "-to", "200"},
                     "-to 200 of input 1 \"$IN\" is not after its -from 300: the range [FROM, TO) "
                     "would hold no samples"},
        RangeRefusal{"start_is_end",
                     {"-if", "$IN", "-to", "300", "-from", "300"},
                     "-to 300 of input 1 \"$IN\" is not after its -from 300"},
        RangeRefusal{"to_zero",
                     {"-if", "$IN", "-to", "0"},
                     "-to 0 of input 1 \"$IN\" is not after its first sample"},
        RangeRefusal{"negative",
                     {"-if", "$IN", "-from", "-5"},
                     "-from needs a sample number (a whole number, 0 or more), not \"-5\""},
        RangeRefusal{"not_a_number", {"-if", "$IN", "-to", "abc"}, "-to needs a sample number"},
        RangeRefusal{"exponent", {"-if", "$IN", "-to", "1e3"}, "not \"1e3\""},
        RangeRefusal{"plus_sign", {"-if", "$IN", "-from", "+5"}, "not \"+5\""},
        RangeRefusal{"blank", {"-if", "$IN", "-from", " 5"}, "not \" 5\""},
        RangeRefusal{"empty", {"-if", "$IN", "-from", ""}, "not \"\""},
        RangeRefusal{"too_large",
                     {"-if", "$IN", "-to", "99999999999999999999"},
                     "not \"99999999999999999999\""},
        RangeRefusal{"missing_value", {"-if", "$IN", "-to"}, "-to needs a sample number"},
        RangeRefusal{"before_any_input",
                     {"-from", "5", "-if", "$IN"},
                     "-from must follow the -if it applies to; usage: neroAacEnc.exe"},
        RangeRefusal{"twice",
                     {"-if", "$IN", "-from", "5", "-from", "6"},
                     "give only one -from for input 1 \"$IN\""},
        RangeRefusal{"a_rate_aac_players_may_not_take",
                     {"-samplerate", "96000", "-if", "$IN"},
                     "-samplerate takes auto, keep, 44100 or 48000, not \"96000\""},
        RangeRefusal{"usage_names_them",
                     {"-if", "$IN", "-range", "5"},
                     "-if IN.wav [-from SAMPLE] [-to SAMPLE] [-remove] [-if IN2.wav ...] [-wait]"}),
    [](const auto &info) { return std::string(info.param.Name); });
