// The file both codec tools leave behind: ftyp, moov, mdat in that order, so that it plays
// while it streams in; one chunk per chapter sample; the movie counted at the sample rate,
// so that it presents the exact length; the writer's name, the time of writing and, for a
// variable rate, its real peak.
#include "ToolTesting.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <csignal>
#include <sstream>
#include <gtest/gtest.h>

namespace {

struct Box {
  std::string Type;
  size_t Body = 0; // where its contents start
  size_t End = 0;
};

uint32_t Be32(const std::string &bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

uint64_t Be64(const std::string &bytes, size_t at) {
  return uint64_t(Be32(bytes, at)) << 32 | Be32(bytes, at + 4);
}

// A number of a full box that version 1 holds in 64 bits where version 0 holds 32.
uint64_t Field(const std::string &bytes, const Box &box, size_t at0, size_t at1) {
  return bytes[box.Body] == 1 ? Be64(bytes, box.Body + at1) : Be32(bytes, box.Body + at0);
}

// The time scale of a movie or media header, 32 bits in both forms.
uint32_t Scale(const std::string &bytes, const Box &header) {
  return Be32(bytes, header.Body + (bytes[header.Body] == 1 ? 20 : 12));
}

std::vector<Box> Boxes(const std::string &bytes, size_t from, size_t to) {
  std::vector<Box> boxes;
  while (from + 8 <= to) {
    const size_t size = Be32(bytes, from);
    if (size < 8 || from + size > to)
      break;
    boxes.push_back({bytes.substr(from + 4, 4), from + 8, from + size});
    from += size;
  }
  return boxes;
}

std::vector<std::string> Types(const std::vector<Box> &boxes) {
  std::vector<std::string> types;
  for (const Box &b : boxes)
    types.push_back(b.Type);
  return types;
}

Box Child(const std::string &bytes, const Box &parent, const std::string &type) {
  for (const Box &b : Boxes(bytes, parent.Body, parent.End))
    if (b.Type == type)
      return b;
  ADD_FAILURE() << "no " << type << " box";
  return {};
}

Box Descend(const std::string &bytes, Box box, std::initializer_list<const char *> path) {
  for (const char *type : path)
    box = Child(bytes, box, type);
  return box;
}

// The chunk count of the track whose handler is `handler`.
uint32_t ChunksOf(const std::string &bytes, const Box &moov, const std::string &handler) {
  for (const Box &trak : Boxes(bytes, moov.Body, moov.End)) {
    if (trak.Type != "trak" ||
        bytes.substr(Descend(bytes, trak, {"mdia", "hdlr"}).Body + 8, 4) != handler)
      continue;
    return Be32(bytes, Descend(bytes, trak, {"mdia", "minf", "stbl", "stco"}).Body + 4);
  }
  return 0;
}

std::string MediaInfoField(const std::string &path, const std::string &inform) {
  ProgramResult r = RunProgram({"mediainfo", "--Inform=" + inform, path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return r.Output.substr(0, r.Output.find_last_not_of("\r\n") + 1);
}

const int64_t Lengths[] = {57331, 30001, 88217};

// Joined inputs, retagged with unicode titles when `retag`.
std::string MakeFile(TempDir &dir, bool retag, const std::vector<std::string> &rate,
                     const std::vector<int64_t> &lengths = {std::begin(Lengths),
                                                            std::end(Lengths)}) {
  std::vector<std::string> argv = {BuiltProgram("neroAacEnc.exe")};
  argv.insert(argv.end(), rate.begin(), rate.end());
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::string wav = dir.file("in" + std::to_string(i) + ".wav");
    MakeWav(wav, 44100, 2, lengths[i]);
    argv.insert(argv.end(), {"-if", wav});
  }
  const std::string out = dir.file(retag ? "tagged.m4a" : "plain.m4a");
  argv.insert(argv.end(), {"-of", out});
  ProgramResult r = RunProgram(argv);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  if (retag) {
    const char *titles[] = {"Überfahrt", "二つ目", "Ω"};
    std::vector<std::string> tag = {BuiltProgram("neroAacTag.exe"), out};
    for (size_t i = 0; i < lengths.size(); ++i)
      tag.insert(tag.end(), {"-chapter:" + std::to_string(i + 1),
                             std::string("-meta:Title=") + titles[i % 3]});
    r = RunProgram(tag);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  return out;
}

// A web server on 127.0.0.1 serving one folder, for as long as it lives.
class FolderServer {
public:
  explicit FolderServer(const TempDir &dir) : log_(dir.file("server.log")) {
    pid_ = StartProgram({FindProgram("python3"), "-u", "-m", "http.server", "--bind", "127.0.0.1",
                         "--directory", dir.path(), "0"},
                        log_);
    WaitFor([&] { return ReadTextFile(log_).find(" port ") != std::string::npos; });
    static const QRegularExpression port(" port (\\d+)");
    const auto match = port.match(QString::fromStdString(ReadTextFile(log_)));
    if (match.hasMatch())
      url_ = "http://127.0.0.1:" + match.captured(1).toStdString() + "/";
  }
  ~FolderServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(pid_, std::chrono::seconds(5));
    }
  }
  const std::string &Url() const { return url_; }

private:
  std::string log_;
  pid_t pid_ = -1;
  std::string url_;
};

} // namespace

class Mp4LayoutOf : public testing::TestWithParam<bool> {};

TEST_P(Mp4LayoutOf, StreamsWithTheMovieFirstAndEveryChapterInAChunkOfItsOwn) {
  TempDir dir;
  const std::string out = MakeFile(dir, GetParam(), {"-cbr", "128000"});
  const std::string bytes = ReadTextFile(out);
  const std::vector<Box> top = Boxes(bytes, 0, bytes.size());
  ASSERT_EQ(Types(top), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
  EXPECT_EQ(top.back().End, bytes.size());
  const Box &moov = top[1];
  EXPECT_EQ(ChunksOf(bytes, moov, "text"), 3u);
  EXPECT_EQ(MediaInfoField(out, "General;%IsStreamable%"), "Yes");

  const QJsonObject probe = Probe(out);
  EXPECT_EQ(AudioDurationTs(probe), Lengths[0] + Lengths[1] + Lengths[2]);
  const std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NEAR(starts[1], Lengths[0] / 44100.0, 0.001);
  EXPECT_NEAR(starts[2], (Lengths[0] + Lengths[1]) / 44100.0, 0.001);
  if (GetParam()) {
    EXPECT_EQ(ChapterTitles(probe), (std::vector<std::string>{"Überfahrt", "二つ目", "Ω"}));
  }
  EXPECT_TRUE(QRegularExpression("^Vorlix \\d+\\.\\d+\\.\\d+\\.\\d+$")
                  .match(QString::fromStdString(FormatTag(probe, "encoder")))
                  .hasMatch())
      << FormatTag(probe, "encoder");
  const QDateTime created =
      QDateTime::fromString(QString::fromStdString(FormatTag(probe, "creation_time")), Qt::ISODate);
  ASSERT_TRUE(created.isValid()) << FormatTag(probe, "creation_time");
  EXPECT_LT(std::abs(created.secsTo(QDateTime::currentDateTimeUtc())), 120);
  EXPECT_EQ(MediaInfoField(out, "General;%Encoded_Application%").rfind("Vorlix ", 0), 0u);

  // Played from a server that cannot seek, to its very end.
  FolderServer server(dir);
  ASSERT_FALSE(server.Url().empty());
  const std::string name = out.substr(out.rfind('/') + 1);
  ProgramResult played = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-seekable", "0", "-i",
                                     server.Url() + name, "-f", "s16le", "-"});
  EXPECT_EQ(played.ExitCode, 0);
  EXPECT_GE(played.Output.size(), size_t(Lengths[0] + Lengths[1] + Lengths[2]) * 4);
  EXPECT_EQ(played.Output.size() % 4, 0u) << "no message among the samples";
}

// Every length the file states is its samples' own, in the sample rate's units: the movie's,
// each track's, the audio's edit (which starts after the encoder's priming) and its media,
// which holds the real samples alone for readers that take it as the length.
void ExpectExactLength(const std::string &out, int64_t total) {
  const std::string bytes = ReadTextFile(out);
  const Box moov = Boxes(bytes, 0, bytes.size())[1];
  const Box mvhd = Child(bytes, moov, "mvhd");
  EXPECT_EQ(Scale(bytes, mvhd), 44100u) << "the movie's time scale";
  EXPECT_EQ(Field(bytes, mvhd, 16, 24), uint64_t(total)) << "the movie's duration";
  std::set<std::string> handlers;
  for (const Box &trak : Boxes(bytes, moov.Body, moov.End)) {
    if (trak.Type != "trak")
      continue;
    const std::string handler = bytes.substr(Descend(bytes, trak, {"mdia", "hdlr"}).Body + 8, 4);
    SCOPED_TRACE(handler);
    handlers.insert(handler);
    EXPECT_EQ(Field(bytes, Child(bytes, trak, "tkhd"), 20, 28), uint64_t(total));
    const Box elst = Descend(bytes, trak, {"edts", "elst"});
    ASSERT_EQ(Be32(bytes, elst.Body + 4), 1u) << "one edit";
    EXPECT_EQ(Field(bytes, elst, 8, 8), uint64_t(total)) << "the edit's duration";
    EXPECT_EQ(Field(bytes, elst, 12, 16), handler == "soun" ? 1024u : 0u) << "where it starts";
    const Box mdhd = Descend(bytes, trak, {"mdia", "mdhd"});
    EXPECT_EQ(Scale(bytes, mdhd), 44100u) << "the media's time scale";
    EXPECT_EQ(Field(bytes, mdhd, 16, 24), uint64_t(total)) << "the media's duration";
  }
  EXPECT_EQ(handlers, (std::set<std::string>{"soun", "text"}));

  const QJsonObject probe = Probe(out);
  EXPECT_EQ(AudioDurationTs(probe), total);
  EXPECT_EQ(probe["format"].toObject()["duration"].toString().toStdString(),
            QString::number(total / 44100.0, 'f', 6).toStdString());
  for (const auto &s : probe["streams"].toArray()) {
    if (s.toObject()["codec_type"].toString() == "audio") {
      EXPECT_EQ(s.toObject()["start_time"].toString().toStdString(), "0.000000");
    }
  }
  const std::string smpb = FormatTag(probe, "iTunSMPB");
  EXPECT_EQ(smpb.substr(0, 19), " 00000000 00000400 ") << smpb;
  EXPECT_EQ(std::stoll(smpb.substr(28, 16), nullptr, 16), total) << smpb;
  const std::string ms = std::to_string(std::llround(total / 44.1));
  EXPECT_EQ(MediaInfoField(out, "General;%Duration%"), ms);
  EXPECT_EQ(MediaInfoField(out, "Audio;%Duration%"), ms);
}

void PutBe32(std::string &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = char(value >> (24 - 8 * i));
}

// As earlier versions left a file: the movie counted in milliseconds, each of its lengths
// rounded up. Only the short form of the boxes, which a short file has.
void CountInMilliseconds(const std::string &path) {
  std::string bytes = ReadTextFile(path);
  const Box moov = Boxes(bytes, 0, bytes.size())[1];
  const Box mvhd = Child(bytes, moov, "mvhd");
  ASSERT_EQ(bytes[mvhd.Body], 0);
  const uint64_t scale = Be32(bytes, mvhd.Body + 12);
  const auto rescale = [&](size_t at) {
    PutBe32(bytes, at, uint32_t((Be32(bytes, at) * 1000 + scale - 1) / scale));
  };
  PutBe32(bytes, mvhd.Body + 12, 1000);
  rescale(mvhd.Body + 16);
  for (const Box &trak : Boxes(bytes, moov.Body, moov.End)) {
    if (trak.Type != "trak")
      continue;
    const Box tkhd = Child(bytes, trak, "tkhd"), elst = Descend(bytes, trak, {"edts", "elst"});
    ASSERT_EQ(bytes[tkhd.Body], 0);
    ASSERT_EQ(bytes[elst.Body], 0);
    rescale(tkhd.Body + 20);
    rescale(elst.Body + 8);
  }
  WriteTextFile(path, bytes);
}

// 44101 and 22050 samples: counted in milliseconds the movie would last 1501 ms, 43 samples
// too long.
TEST_P(Mp4LayoutOf, StatesTheExactLengthInTheSampleRatesUnits) {
  TempDir dir;
  const std::string out = MakeFile(dir, GetParam(), {"-cbr", "128000"}, {44101, 22050});
  ExpectExactLength(out, 44101 + 22050);
  const std::vector<double> starts = ChapterStartsSeconds(Probe(out));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_DOUBLE_EQ(starts[1], 1.000023);
}

// The iTunes items in file order.
std::vector<std::string> ItemOrder(const std::string &path) {
  const std::string bytes = ReadTextFile(path);
  const Box moov = Boxes(bytes, 0, bytes.size())[1];
  Box meta = Descend(bytes, moov, {"udta", "meta"});
  meta.Body += 4; // a full box: version and flags
  return Types(Boxes(bytes, Child(bytes, meta, "ilst").Body, Child(bytes, meta, "ilst").End));
}

// Freeform items (iTunSMPB) after the others, as other writers put them: a reader that stops
// at a freeform item it does not know then still has every tag.
TEST_P(Mp4LayoutOf, PutsTheGaplessItemAfterTheOtherTags) {
  TempDir dir;
  const std::string out = MakeFile(dir, GetParam(), {"-cbr", "128000"}, {5000, 5000});
  if (GetParam()) {
    MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=16x16", "-frames:v", "1",
             dir.file("c.png")});
    ProgramResult r = RunProgram({BuiltProgram("neroAacTag.exe"), out, "-chapter:1",
                                  "-meta:Artist=A", "-meta:Album=L", "-meta:Track=1",
                                  "-meta:Year=2001", "-cover:" + dir.file("c.png"), "-chapter:2",
                                  "-meta:Artist=A", "-meta:Album=L", "-meta:Year=2001"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  const std::vector<std::string> items = ItemOrder(out);
  const auto freeform = std::find(items.begin(), items.end(), "----");
  ASSERT_NE(freeform, items.end()) << "no iTunSMPB";
  EXPECT_TRUE(std::all_of(freeform, items.end(), [](const std::string &t) { return t == "----"; }))
      << testing::PrintToString(items);
  EXPECT_GE(freeform - items.begin(), GetParam() ? 6 : 1) << testing::PrintToString(items);
  // Every reader still finds every item.
  const QJsonObject probe = Probe(out);
  EXPECT_EQ(FormatTag(probe, "encoder").rfind("Vorlix ", 0), 0u);
  EXPECT_EQ(FormatTag(probe, "iTunSMPB").substr(0, 19), " 00000000 00000400 ");
  Mp4Tags taglib = TagLibTags(out), mutagen = HaveMutagen() ? MutagenTags(out) : taglib;
  for (Mp4Tags *tags : {&taglib, &mutagen}) {
    EXPECT_EQ((*tags)["©too"].rfind("Vorlix ", 0), 0u);
    if (GetParam()) {
      EXPECT_EQ((*tags)["©alb"], "L");
      EXPECT_EQ((*tags)["©nam"], "L");
      EXPECT_EQ((*tags)["©ART"], "A");
      EXPECT_EQ((*tags)["©day"], "2001");
      EXPECT_EQ((*tags)["covr.format"], "png");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Mp4LayoutOf, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "tagger" : "encoder"; });

// A file an earlier version wrote, its movie in milliseconds, gets its exact length back when
// it is tagged again.
TEST(Mp4Layout, TaggingGivesAFileCountedInMillisecondsItsExactLength) {
  TempDir dir;
  const std::string out = MakeFile(dir, false, {"-cbr", "128000"}, {44101, 22050});
  CountInMilliseconds(out);
  ASSERT_EQ(MediaInfoField(out, "General;%Duration%"), "1501");
  ProgramResult r =
      RunProgram({BuiltProgram("neroAacTag.exe"), out, "-chapter:2", "-meta:Title=B"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  ExpectExactLength(out, 44101 + 22050);
}

// The track of the given handler; a failure when there is none.
Box TrackOf(const std::string &bytes, const Box &moov, const std::string &handler) {
  for (const Box &trak : Boxes(bytes, moov.Body, moov.End))
    if (trak.Type == "trak" &&
        bytes.substr(Descend(bytes, trak, {"mdia", "hdlr"}).Body + 8, 4) == handler)
      return trak;
  ADD_FAILURE() << "no " << handler << " track";
  return {};
}

// Nineteen hours at 96 kHz count past 32 bits: the lengths take the long form of their boxes,
// exact still, and each chapter is kept, though it lasts longer than a chapter track's sample
// can count at that rate. A long file made cheaply: FFmpeg stretches a short one's packets.
TEST(Mp4Layout, LengthsBeyond32BitsStayExactAndTheirChaptersAreKept) {
  TempDir dir;
  constexpr int64_t stretch = 32768, total = 204000 * stretch, half = 102400 * stretch;
  const std::string wav = dir.file("in.wav"), plain = dir.file("plain.m4a"),
                    chapters = dir.file("chapters.txt"), out = dir.file("long.m4a");
  MakeWav(wav, 96000, 1, 204000);
  MustRun({BuiltProgram("neroAacEnc.exe"), "-cbr", "64000", "-samplerate", "keep", "-if", wav,
           "-of", plain});
  WriteTextFile(chapters,
                ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/96000\nSTART=0\nEND=" + std::to_string(half) +
                    "\n[CHAPTER]\nTIMEBASE=1/96000\nSTART=" + std::to_string(half) +
                    "\nEND=" + std::to_string(total) + "\n");
  MustRun(
      {"ffmpeg", "-v", "error", "-i", plain, "-i", chapters, "-map", "0:a", "-map_chapters", "1",
       "-c", "copy", "-bsf:a",
       "setts=ts=TS*" + std::to_string(stretch) + ":duration=DURATION*" + std::to_string(stretch),
       out});
  ProgramResult r = RunProgram({BuiltProgram("neroAacTag.exe"), out, "-chapter:1",
                                "-meta:Title=Erster", "-chapter:2", "-meta:Title=Zweiter"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output.find("invalid"), std::string::npos) << r.Output;

  const std::string bytes = ReadTextFile(out);
  const Box moov = Boxes(bytes, 0, bytes.size())[1];
  const Box mvhd = Child(bytes, moov, "mvhd");
  EXPECT_EQ(bytes[mvhd.Body], 1) << "the movie header's long form";
  EXPECT_EQ(Scale(bytes, mvhd), 96000u);
  EXPECT_EQ(Field(bytes, mvhd, 16, 24), uint64_t(total));
  for (const char *handler : {"soun", "text"}) {
    SCOPED_TRACE(handler);
    const Box trak = TrackOf(bytes, moov, handler);
    ASSERT_FALSE(trak.Type.empty());
    const Box tkhd = Child(bytes, trak, "tkhd"), elst = Descend(bytes, trak, {"edts", "elst"});
    EXPECT_EQ(bytes[tkhd.Body], 1);
    EXPECT_EQ(Field(bytes, tkhd, 20, 28), uint64_t(total));
    EXPECT_EQ(bytes[elst.Body], 1);
    EXPECT_EQ(Field(bytes, elst, 8, 8), uint64_t(total));
    EXPECT_EQ(Field(bytes, elst, 12, 16), std::string(handler) == "soun" ? 1024 * stretch : 0);
  }
  const Box text = TrackOf(bytes, moov, "text");
  EXPECT_EQ(Be32(bytes, Descend(bytes, text, {"mdia", "minf", "stbl", "stsz"}).Body + 8), 2u)
      << "a sample for each chapter";

  const QJsonObject probe = Probe(out);
  EXPECT_EQ(AudioDurationTs(probe), total);
  EXPECT_EQ(ChapterTitles(probe), (std::vector<std::string>{"Erster", "Zweiter"}));
  const std::vector<double> starts = ChapterStartsSeconds(probe);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(starts[1], half / 96000.0, 0.001);
  // Both chapter lists, the chapter track's and the movie's, at 9:42:32.533.
  int rows = 0;
  for (const auto &line : MediaInfoLines(out))
    rows += line.rfind("09:42:32.533", 0) == 0 && line.find(": Zweiter") != std::string::npos;
  EXPECT_EQ(rows, 2);
}

// The muxer is given the audio in groups of frames; the file's table has every frame as a
// sample again, over chunks of a megabyte: each packet where the one before it ends, each
// decoding to its length, by the serial and the segmented encoder, and after a full rewrite.
TEST(Mp4Layout, ALongFilesFramesFollowEachOtherOverItsChunks) {
  TempDir dir;
  const std::string noise = dir.file("noise.wav");
  constexpr int64_t samples = 44100 * 100;
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", noise, "synth", "100", "whitenoise",
           "gain", "-3"});
  for (const char *threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const std::string out = dir.file(std::string("t") + threads + ".m4a");
    MustRun({BuiltProgram("neroAacEnc.exe"), "-threads", threads, "-cbr", "320000", "-if", noise,
             "-of", out});
    for (const bool retagged : {false, true}) {
      SCOPED_TRACE(retagged ? "retagged" : "encoded");
      if (retagged) {
        const std::string big(4000, 'x');
        MustRun({BuiltProgram("neroAacTag.exe"), out, "-chapter:1", "-meta:Comment=" + big});
      }
      const std::string bytes = ReadTextFile(out);
      EXPECT_GT(ChunksOf(bytes, Boxes(bytes, 0, bytes.size())[1], "soun"), 3u);
      const ProgramResult r =
          RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                      "packet=pos,size,duration", "-of", "csv=p=0", out});
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      std::istringstream rows(r.Output);
      std::string row;
      int64_t packets = 0, next = -1, length = 0;
      while (std::getline(rows, row)) {
        if (row.empty())
          continue; // after the first packet's side data
        int64_t duration = 0, size = 0, pos = 0;
        char comma;
        std::istringstream(row) >> duration >> comma >> size >> comma >> pos;
        if (next >= 0) {
          EXPECT_EQ(pos, next) << "packet " << packets;
        }
        next = pos + size;
        length += duration;
        ++packets;
      }
      EXPECT_EQ(packets, (samples + 1024 + 1023) / 1024);
      EXPECT_EQ(length, samples + 1024);
      EXPECT_EQ(AudioDurationTs(Probe(out)), samples);
      EXPECT_EQ(DecodeCheck(out).Output, "");
    }
  }
}

TEST(Mp4Layout, AVariableRateDeclaresItsPeakAndKeepsItThroughTagging) {
  TempDir dir;
  // A tone, then noise: the peak second holds more than the mean.
  const std::string tone = dir.file("tone.wav"), noise = dir.file("noise.wav");
  MakeWav(tone, 44100, 2, 3 * 44100);
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", noise, "synth", "2", "pinknoise",
           "gain", "-6"});
  auto encode = [&](const std::vector<std::string> &rate, const std::string &name) {
    std::vector<std::string> argv = {BuiltProgram("neroAacEnc.exe")};
    argv.insert(argv.end(), rate.begin(), rate.end());
    argv.insert(argv.end(), {"-if", tone, "-if", noise, "-of", dir.file(name)});
    ProgramResult r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    r = RunProgram({BuiltProgram("neroAacTag.exe"), dir.file(name), "-chapter:2", "-meta:Title=N"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return dir.file(name);
  };
  const std::string vbr = encode({"-q", "0.5"}, "vbr.m4a");
  EXPECT_EQ(MediaInfoField(vbr, "Audio;%BitRate_Mode%"), "VBR");
  const double peak = std::stod("0" + MediaInfoField(vbr, "Audio;%BitRate_Maximum%"));
  const double mean = std::stod("0" + MediaInfoField(vbr, "Audio;%BitRate%"));
  EXPECT_GT(peak, mean * 1.04);
  ProgramResult gst = RunProgram({"gst-discoverer-1.0", "-v", vbr});
  if (gst.ExitCode == 0) {
    static const QRegularExpression max("Max bitrate: (\\d+)");
    const auto found = max.match(QString::fromStdString(gst.Output));
    ASSERT_TRUE(found.hasMatch()) << gst.Output;
    EXPECT_GT(found.captured(1).toDouble(), mean * 1.04) << gst.Output;
  }

  EXPECT_EQ(MediaInfoField(encode({"-cbr", "128000"}, "cbr.m4a"), "Audio;%BitRate_Mode%"), "CBR");
}
