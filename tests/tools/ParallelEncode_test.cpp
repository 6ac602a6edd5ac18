// neroAacEnc.exe cutting its input into segments encoded side by side: the spliced stream
// must measure like the serial one at every join and hold the same length and gapless info.
#include "ToolTesting.h"
#include "CaseName.h"
#include "TempDir.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

const std::string Encoder = BuiltProgram("neroAacEnc.exe");
constexpr int Rate = 44100;
constexpr int64_t Length = 30 * Rate;
// Odd on purpose, so that the joins do not all fall on the fixture's notes.
constexpr int64_t SegmentSamples = 301 * 1024; // "-segment 7"

std::vector<std::string> Args(const std::vector<std::string> &options, const std::string &in,
                              const std::string &out) {
  std::vector<std::string> argv = {Encoder};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-if", in, "-of", out});
  return argv;
}

// Plucked notes in both channels over a slow sweep: onsets, tones and a changing spectrum.
std::string MakeMusic(TempDir &dir) {
  const std::string notes = dir.file("notes.wav"), sweep = dir.file("sweep.wav"),
                    music = dir.file("music.wav");
  MustRun({"sox",  "-R",    "-n",     "-r",    "44100", "-c",    "2",  "-b",   "16",
           notes,  "synth", "0.37",   "pluck", "C3",    "pluck", "G4", "fade", "0",
           "0.37", "0.3",   "repeat", "90",    "trim",  "0",     "30"});
  MustRun({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", sweep, "synth", "30", "sine",
           "200-3000", "sine", "3000-300", "vol", "0.25"});
  MustRun({"sox", "-R", "-m", notes, sweep, music});
  return music;
}

// Signal to noise in dB of `coded` against `original` over samples [from, to) of both channels.
double Snr(const std::vector<float> &original, const std::vector<float> &coded, int64_t from,
           int64_t to) {
  double signal = 0, noise = 0;
  for (int64_t i = 2 * from; i < 2 * to; ++i) {
    signal += double(original[size_t(i)]) * original[size_t(i)];
    const double e = double(coded[size_t(i)]) - original[size_t(i)];
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1e-20));
}

struct Packet {
  int64_t Pts;
  int64_t Size;
};

std::vector<Packet> Packets(const std::string &path) {
  ProgramResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                "packet=pts,size", "-of", "csv=p=0", path});
  EXPECT_EQ(r.ExitCode, 0);
  std::vector<Packet> packets;
  std::istringstream rows(r.Output);
  // Rows are "pts,size", some with a trailing comma, some empty.
  for (std::string row; std::getline(rows, row);) {
    long long pts, size;
    if (std::sscanf(row.c_str(), "%lld,%lld", &pts, &size) == 2)
      packets.push_back({pts, size});
  }
  return packets;
}

std::vector<std::string> DurationRows(const std::string &path) {
  std::vector<std::string> rows;
  for (const auto &line : MediaInfoLines(path))
    if (line.rfind("Duration", 0) == 0 || line.rfind("Samples count", 0) == 0)
      rows.push_back(line);
  return rows;
}

// Five times the music: long enough for segments of a minute.
std::string MakeLongMusic(TempDir &dir) {
  const std::string music = MakeMusic(dir), in = dir.file("long.wav");
  MustRun({"sox", "-R", music, music, music, music, music, in});
  return in;
}

// `cut` holds `total` samples with the gapless info of `serial`, as three readers see them,
// and is not the serial stream itself.
void ExpectCutLikeSerial(const std::string &cut, const std::string &serial, int64_t total,
                         const char *uncut) {
  EXPECT_EQ(AudioDurationTs(Probe(cut)), total);
  EXPECT_EQ(TagLibGaplessSamples(cut), total);
  EXPECT_EQ(FormatTag(Probe(cut), "iTunSMPB"), FormatTag(Probe(serial), "iTunSMPB"));
  EXPECT_EQ(DurationRows(cut), DurationRows(serial));
  EXPECT_NE(AudioPackets(cut), AudioPackets(serial)) << uncut;
}

struct JoinCase {
  const char *Name;
  std::vector<std::string> Rate;
  // dB the frames around a join may lose against the serial encode; none where the rate
  // control makes those few frames differ by far more between equally valid encodes.
  std::optional<double> JoinSlack;
  double SecondSlack; // ... the second after a join
  double WholeSlack;  // ... the whole file
};

class ToolEncoderJoins : public testing::TestWithParam<JoinCase> {};

TEST_P(ToolEncoderJoins, MeasureLikeTheSerialEncode) {
  TempDir dir;
  const std::string in = MakeMusic(dir), serial = dir.file("serial.m4a"),
                    parallel = dir.file("parallel.m4a");
  std::vector<std::string> one = GetParam().Rate, four = GetParam().Rate;
  one.insert(one.end(), {"-threads", "1"});
  four.insert(four.end(), {"-threads", "4", "-segment", "7"});
  ProgramResult r1 = RunProgram(Args(one, in, serial));
  ASSERT_EQ(r1.ExitCode, 0) << r1.Output;
  ProgramResult r4 = RunProgram(Args(four, in, parallel));
  ASSERT_EQ(r4.ExitCode, 0) << r4.Output;

  // The same length to the sample and the same gapless info, seen by two readers.
  QJsonObject probe = Probe(parallel);
  EXPECT_EQ(AudioDurationTs(probe), Length);
  EXPECT_EQ(FormatTag(probe, "iTunSMPB"), FormatTag(Probe(serial), "iTunSMPB"));
  EXPECT_EQ(DurationRows(parallel), DurationRows(serial));
  EXPECT_FALSE(DurationRows(parallel).empty());
  ProgramResult check = DecodeCheck(parallel);
  EXPECT_EQ(check.ExitCode, 0);
  EXPECT_EQ(check.Output, "");

  // One packet a frame from the priming packet on, without a gap at any join; each
  // segment near the asked rate.
  const std::vector<Packet> packets = Packets(parallel);
  ASSERT_EQ(packets.size(), size_t((Length + 1023) / 1024 + 1));
  std::vector<int64_t> segmentBytes(size_t(Length / SegmentSamples + 1));
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].Pts, int64_t(i) * 1024 - 1024) << "packet " << i;
    segmentBytes[size_t(std::max<int64_t>(0, packets[i].Pts) / SegmentSamples)] += packets[i].Size;
  }
  std::vector<Packet> serialPackets = Packets(serial);
  int64_t serialBytes = 0;
  for (const Packet &p : serialPackets)
    serialBytes += p.Size;
  const double serialRate = serialBytes * 8.0 * Rate / Length;
  for (size_t k = 0; k + 1 < segmentBytes.size(); ++k)
    EXPECT_NEAR(segmentBytes[k] * 8.0 * Rate / SegmentSamples, serialRate, serialRate * 0.12)
        << "segment " << k;

  const std::vector<float> original = Decoded(in), a = Decoded(serial), b = Decoded(parallel);
  ASSERT_EQ(original.size(), size_t(2 * Length));
  ASSERT_GE(a.size(), original.size());
  ASSERT_GE(b.size(), original.size());
  EXPECT_GE(Snr(original, b, 0, Length), Snr(original, a, 0, Length) - GetParam().WholeSlack);
  for (int64_t join = SegmentSamples; join + 2 * Rate < Length; join += SegmentSamples) {
    const double joinSerial = Snr(original, a, join - 2048, join + 2048),
                 joinParallel = Snr(original, b, join - 2048, join + 2048),
                 secondSerial = Snr(original, a, join, join + Rate),
                 secondParallel = Snr(original, b, join, join + Rate),
                 farParallel = Snr(original, b, join + Rate, join + 2 * Rate);
    if (GetParam().JoinSlack) {
      EXPECT_GE(joinParallel, joinSerial - *GetParam().JoinSlack) << "join at " << join;
    }
    EXPECT_GE(secondParallel, secondSerial - GetParam().SecondSlack) << "join at " << join;
    // A join encoded without what follows it measures some 20 dB below its surroundings.
    EXPECT_GE(joinParallel, farParallel - 3.0) << "join at " << join;
  }
}

// Variable bit rate settles to the serial stream within the pre-roll; constant and target
// rates are equally valid encodes that differ by a dB or two anywhere, a little more here
// where segments are short and every one starts its rate control anew.
INSTANTIATE_TEST_SUITE_P(Rates, ToolEncoderJoins,
                         testing::Values(JoinCase{"quality", {"-q", "0.5"}, 0.3, 0.1, 0.1},
                                         JoinCase{"constant", {"-cbr", "192000"}, {}, 3.0, 1.5},
                                         JoinCase{"target", {"-br", "128000"}, {}, 3.0, 1.5}),
                         NamedRow());

TEST(ToolEncoderThreads, GiveTheSameFileWhateverTheirCount) {
  TempDir dir;
  const std::string in = MakeMusic(dir), shortIn = dir.file("short.wav");
  MakeWav(shortIn, Rate, 2, 5 * Rate + 77);
  auto encode = [&](const std::string &input, const std::vector<std::string> &threading,
                    const std::string &name) {
    std::vector<std::string> options = {"-cbr", "128000"};
    options.insert(options.end(), threading.begin(), threading.end());
    ProgramResult r = RunProgram(Args(options, input, dir.file(name)));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // The stream itself: the file around it also holds the time it was written.
    return AudioPackets(dir.file(name)) + FormatTag(Probe(dir.file(name)), "iTunSMPB");
  };
  // An input within one segment is the serial encode, byte for byte.
  EXPECT_EQ(encode(shortIn, {"-threads", "6"}, "short6.m4a"),
            encode(shortIn, {"-threads", "1"}, "short1.m4a"));
  // Segments do not depend on the threads that encode them.
  const std::string two = encode(in, {"-threads", "2", "-segment", "4"}, "two.m4a");
  EXPECT_FALSE(two.empty());
  EXPECT_EQ(encode(in, {"-threads", "7", "-segment", "4"}, "seven.m4a"), two);
}

// A track of an image, encoded side by side: within one segment the serial encode byte for
// byte; beyond it segments that do not depend on the threads, to the serial encode's length
// and gapless info.
TEST(ToolEncoderThreads, EncodeARangeAsTheSerialEncodeDoes) {
  TempDir dir;
  const std::string in = MakeMusic(dir);
  auto encode = [&](const std::vector<std::string> &threading, int64_t from, int64_t to,
                    const std::string &name) {
    std::vector<std::string> argv = {Encoder, "-q", "0.5"};
    argv.insert(argv.end(), threading.begin(), threading.end());
    argv.insert(argv.end(), {"-if", in, "-from", std::to_string(from), "-to", std::to_string(to),
                             "-of", dir.file(name)});
    ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return AudioPackets(dir.file(name)) + FormatTag(Probe(dir.file(name)), "iTunSMPB");
  };
  EXPECT_EQ(encode({"-threads", "6"}, 100003, 320007, "short6.m4a"),
            encode({"-threads", "1"}, 100003, 320007, "short1.m4a"));

  const int64_t from = 321777, to = 1123457; // 18 s, five segments
  const std::string two = encode({"-threads", "2", "-segment", "4"}, from, to, "two.m4a");
  EXPECT_EQ(encode({"-threads", "7", "-segment", "4"}, from, to, "seven.m4a"), two);
  encode({"-threads", "1"}, from, to, "serial.m4a");
  const std::string parallel = dir.file("two.m4a"), serial = dir.file("serial.m4a");
  EXPECT_EQ(AudioDurationTs(Probe(parallel)), to - from);
  EXPECT_EQ(TagLibGaplessSamples(parallel), to - from);
  EXPECT_EQ(FormatTag(Probe(parallel), "iTunSMPB"), FormatTag(Probe(serial), "iTunSMPB"));
  EXPECT_EQ(Packets(parallel).size(), Packets(serial).size());
  EXPECT_EQ(DurationRows(parallel), DurationRows(serial));
}

// Without -segment the segments are planned from the input's length: two threads share a
// 150 s input as two segments of 75 s, which join as the fixed ones do (at a variable rate,
// which settles within the pre-roll, like the serial encode), to its length and gapless info.
TEST(ToolEncoderThreads, PlannedSegmentsJoinAsTheSerialEncode) {
  TempDir dir;
  const std::string in = MakeLongMusic(dir);
  constexpr int64_t total = 5 * Length, join = 3230 * 1024;
  const std::string serial = dir.file("serial.m4a"), planned = dir.file("planned.m4a");
  ProgramResult r1 = RunProgram(Args({"-q", "0.5", "-threads", "1"}, in, serial));
  ASSERT_EQ(r1.ExitCode, 0) << r1.Output;
  ProgramResult r2 = RunProgram(Args({"-q", "0.5", "-threads", "2"}, in, planned));
  ASSERT_EQ(r2.ExitCode, 0) << r2.Output;

  ExpectCutLikeSerial(planned, serial, total, "the input was not cut");
  const std::vector<float> original = Decoded(in), a = Decoded(serial), b = Decoded(planned);
  ASSERT_GE(b.size(), original.size());
  EXPECT_GE(Snr(original, b, join - 2048, join + 2048),
            Snr(original, a, join - 2048, join + 2048) - 0.3);
  EXPECT_GE(Snr(original, b, join, join + Rate), Snr(original, a, join, join + Rate) - 0.1);
  EXPECT_GE(Snr(original, b, 0, total), Snr(original, a, 0, total) - 0.1);
}

struct ReadAgainCase {
  const char *Name;
  // The same audio; each input a file name, then the range options that go with it.
  std::vector<std::string> Inputs, Reference;
};

class ToolEncoderReadsAgain : public testing::TestWithParam<ReadAgainCase> {};

// Threads read PCM WAV inputs again from the files; any other input is held in memory. Both
// give one stream, wherever the files' boundaries, or their ranges' ends, fall among segments
// and pre-rolls.
TEST_P(ToolEncoderReadsAgain, WhatTheHeldSamplesGive) {
  TempDir dir;
  const std::string music = MakeMusic(dir);
  // Cuts at odd samples: inside segments, inside the next segment's pre-roll.
  const std::vector<std::pair<const char *, std::vector<std::string>>> cuts = {
      {"one", {"trim", "0s"}},
      {"p1", {"trim", "0s", "321777s"}},
      {"p2", {"trim", "321777s", "291001s"}},
      {"p3", {"trim", "612778s"}},
      {"m2", {"trim", "321777s", "291001s", "remix", "1"}}};
  for (const auto &[name, effect] : cuts)
    for (const char *type : {".wav", ".flac", ".w64"}) {
      std::vector<std::string> argv = {"sox", "-R", music, dir.file(std::string(name) + type)};
      argv.insert(argv.end(), effect.begin(), effect.end());
      MustRun(argv);
    }
  MustRun({"ffmpeg", "-v", "error", "-i", dir.file("p2.wav"), "-rf64", "always", "-c:a", "copy",
           dir.file("p2.rf64.wav")});
  auto stream = [&](const std::vector<std::string> &inputs, const std::string &out) {
    std::vector<std::string> argv = {Encoder, "-cbr", "128000", "-threads", "3", "-segment", "4"};
    for (const std::string &in : inputs) {
      std::istringstream words(in);
      std::string word;
      words >> word;
      argv.insert(argv.end(), {"-if", dir.file(word)});
      while (words >> word)
        argv.push_back(word);
    }
    argv.insert(argv.end(), {"-of", dir.file(out)});
    ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return AudioPackets(dir.file(out)) + FormatTag(Probe(dir.file(out)), "iTunSMPB");
  };
  const std::string reference = stream(GetParam().Reference, "reference.m4a");
  EXPECT_FALSE(reference.empty());
  EXPECT_EQ(stream(GetParam().Inputs, "read-again.m4a"), reference);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ToolEncoderReadsAgain,
    testing::Values(
        ReadAgainCase{"one", {"one.wav"}, {"one.flac"}},
        ReadAgainCase{"three", {"p1.wav", "p2.wav", "p3.wav"}, {"one.flac"}},
        ReadAgainCase{"mono", {"p1.wav", "m2.wav", "p3.wav"}, {"p1.flac", "m2.flac", "p3.flac"}},
        ReadAgainCase{"rf64_and_wave64", {"p1.w64", "p2.rf64.wav", "p3.w64"}, {"one.flac"}},
        ReadAgainCase{"range", {"one.wav -from 321777 -to 612778"}, {"p2.flac"}},
        ReadAgainCase{"range_held", {"one.flac -from 321777 -to 612778"}, {"p2.wav"}},
        ReadAgainCase{
            "ranges",
            {"one.wav -to 321777", "one.wav -from 321777 -to 612778", "one.wav -from 612778"},
            {"one.flac"}},
        ReadAgainCase{"ranges_out_of_order",
                      {"one.wav -from 612778", "m2.wav", "one.wav -to 321777"},
                      {"p3.flac", "m2.flac", "p1.flac"}}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(ToolEncoderThreads, ShowProgressRisingToTheLength) {
  TempDir dir;
  const std::string in = MakeMusic(dir);
  ProgramResult r =
      RunProgram(Args({"-q", "0.4", "-threads", "3", "-segment", "5"}, in, dir.file("o.m4a")));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<int> shown;
  const std::string marker = "\rProcessed ";
  for (size_t at = 0; (at = r.Output.find(marker, at)) != std::string::npos; ++at)
    shown.push_back(std::stoi(r.Output.substr(at + marker.size())));
  ASSERT_FALSE(shown.empty()) << r.Output;
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << r.Output;
  EXPECT_EQ(shown.back(), 30);
}

// A core pool of `cores` bytes, as the job makes it; with `held`, each of its cores locked by
// this process, as other encoders would hold them.
class Pool {
public:
  Pool(const std::string &path, int cores, bool held) : path_(path) {
    std::ofstream(path) << std::string(size_t(cores), '.');
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    for (int slot = 0; held && slot < cores; ++slot) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = slot;
      lock.l_len = 1;
      EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
    }
  }
  ~Pool() { close(fd_); }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};

// A file started on one core with its pool's cores held by others is the serial stream; the
// cores it finds free take over halves of its work, and the stream measures like the serial
// one everywhere, the joins included, wherever they fell.
TEST(ToolEncoderPool, TakesTheCoresLeftFreeAndJoinsAsTheSerialEncode) {
  TempDir dir;
  const std::string in = MakeLongMusic(dir);
  constexpr int64_t total = 5 * Length;
  const std::string serial = dir.file("serial.m4a"), held = dir.file("held.m4a"),
                    free = dir.file("free.m4a");
  ProgramResult r1 = RunProgram(Args({"-q", "0.5", "-threads", "1"}, in, serial));
  ASSERT_EQ(r1.ExitCode, 0) << r1.Output;
  {
    Pool busy(dir.file("busy.pool"), 3, true);
    ProgramResult r2 =
        RunProgram(Args({"-q", "0.5", "-threads", "1", "-pool", busy.Path()}, in, held));
    ASSERT_EQ(r2.ExitCode, 0) << r2.Output;
  }
  EXPECT_EQ(AudioPackets(held), AudioPackets(serial));

  Pool idle(dir.file("idle.pool"), 3, false);
  ProgramResult r3 =
      RunProgram(Args({"-q", "0.5", "-threads", "1", "-pool", idle.Path()}, in, free));
  ASSERT_EQ(r3.ExitCode, 0) << r3.Output;
  ExpectCutLikeSerial(free, serial, total, "no free core took part");
  const std::vector<float> original = Decoded(in), a = Decoded(serial), b = Decoded(free);
  ASSERT_GE(b.size(), original.size());
  EXPECT_GE(Snr(original, b, 0, total), Snr(original, a, 0, total) - 0.1);
  for (int64_t at = 0; at + 4096 <= total; at += 2048)
    EXPECT_GE(Snr(original, b, at, at + 4096), Snr(original, a, at, at + 4096) - 0.3)
        << "at sample " << at;
}

struct OptionCase {
  const char *Name;
  std::vector<std::string> Options;
  const char *Message;
};

class ToolEncoderThreadOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ToolEncoderThreadOptions, RefuseWhatIsOutOfRange) {
  TempDir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.m4a");
  MakeWav(in, Rate, 2, 4410);
  ProgramResult r = RunProgram(Args(GetParam().Options, in, out));
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolEncoderThreadOptions,
    testing::Values(
        OptionCase{"no_threads", {"-threads", "0"}, "-threads needs a thread count (1 to 256)"},
        OptionCase{"threads_not_a_number", {"-threads", "4x"}, "not \"4x\""},
        OptionCase{"no_seconds", {"-segment", "0"}, "-segment needs whole seconds (1 to 3600)"},
        OptionCase{"seconds_not_whole", {"-segment", "2.5"}, "not \"2.5\""},
        OptionCase{"negative_threads", {"-threads", "-1"}, "not \"-1\""},
        OptionCase{"no_pool",
                   {"-threads", "1", "-pool", "/nonexistent/pool"},
                   "cannot open the core pool \"/nonexistent/pool\": No such file or directory"}),
    NamedRow());

} // namespace
