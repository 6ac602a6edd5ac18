// The file both codec tools leave behind: ftyp, moov, mdat in that order, so that it plays
// while it streams in; one chunk per chapter sample; the movie counted in milliseconds;
// the writer's name, the time of writing and, for a variable rate, its real peak.
#include "ToolTesting.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QRegularExpression>
#include <csignal>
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

// Three joined inputs, retagged with unicode titles when `retag`.
std::string MakeFile(TempDir &dir, bool retag, const std::vector<std::string> &rate) {
  std::vector<std::string> argv = {BuiltProgram("neroAacEnc.exe")};
  argv.insert(argv.end(), rate.begin(), rate.end());
  for (int i = 0; i < 3; ++i) {
    const std::string wav = dir.file("in" + std::to_string(i) + ".wav");
    MakeWav(wav, 44100, 2, Lengths[i]);
    argv.insert(argv.end(), {"-if", wav});
  }
  const std::string out = dir.file(retag ? "tagged.m4a" : "plain.m4a");
  argv.insert(argv.end(), {"-of", out});
  ProgramResult r = RunProgram(argv);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  if (retag) {
    r = RunProgram({BuiltProgram("neroAacTag.exe"), out, "-chapter:1", "-meta:Title=Überfahrt",
                    "-chapter:2", "-meta:Title=二つ目", "-chapter:3", "-meta:Title=Ω"});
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
  // Readers that divide chapter-list times by the movie's scale get them right only so.
  EXPECT_EQ(Be32(bytes, Child(bytes, moov, "mvhd").Body + 12), 1000u);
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

INSTANTIATE_TEST_SUITE_P(Tools, Mp4LayoutOf, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "tagger" : "encoder"; });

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
