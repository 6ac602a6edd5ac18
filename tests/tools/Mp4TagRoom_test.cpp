// neroAacTag.exe writing tags and chapter titles in the room our files leave for them: the
// file keeps its place on the disk and its audio bytes, every reader sees the new tags, and
// a tagging killed at any of its writes leaves the old file or the new one. What does not fit
// is written by a full rewrite, which leaves room for the next tagging.
#include "CaseName.h"
#include "Processes.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "ToolTesting.h"
#include "ToolTrap.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string Tagger = BuiltProgram("neroAacTag.exe");

// Two chapters, as the encoder leaves them, with room for `room` bytes of a cover.
std::string Encoded(const TempDir &dir, long room = 0) {
  const std::string in = dir.file("in.wav"), out = dir.file("t.m4a");
  MakeWav(in, 44100, 2, 44100 * 3);
  std::vector<std::string> argv = {BuiltProgram("neroAacEnc.exe"), "-cbr", "96000"};
  if (room)
    argv.insert(argv.end(), {"-tagroom", std::to_string(room)});
  argv.insert(argv.end(), {"-if", in, "-if", in, "-of", out});
  MustRun(argv);
  return out;
}

ino_t Inode(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

struct Tagging {
  std::vector<std::string> Params;
  bool InPlace;
  std::vector<std::string> Titles;
  std::string Title;      // the file's, as every reader reads it
  std::string Cover = {}; // a picture's file name, read back whole; empty for none
};

struct InPlaceCase {
  const char *Name;
  std::vector<Tagging> Runs; // one after another on the same file
  long Room = 0;             // the encoder's -tagroom
};

class ToolTaggerRoom : public testing::TestWithParam<InPlaceCase> {};

TEST_P(ToolTaggerRoom, WritesInPlaceWhatFitsAndWholeWhatDoesNot) {
  TempDir dir;
  const std::string file = Encoded(dir, GetParam().Room);
  // A picture of about 23 KB, beyond the room for tags alone.
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=160x160,noise=alls=60",
           "-frames:v", "1", "-q:v", "2", dir.file("cover.jpg")});
  const std::string packets = AudioPackets(file);
  for (size_t i = 0; i < GetParam().Runs.size(); ++i) {
    const Tagging &run = GetParam().Runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    const ino_t inode = Inode(file);
    const auto size = std::filesystem::file_size(file);
    std::vector<std::string> argv = {Tagger, file};
    for (const std::string &param : run.Params)
      argv.push_back(param == "-cover:" ? "-cover:" + dir.file("cover.jpg") : param);
    const ProgramResult r = RunProgram(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output.find("in place") != std::string::npos, run.InPlace) << r.Output;
    // In place the file is the same one, as long as it was; a rewrite replaces it.
    EXPECT_EQ(Inode(file) == inode, run.InPlace);
    if (run.InPlace) {
      EXPECT_EQ(std::filesystem::file_size(file), size);
    }
    EXPECT_TRUE(AudioPackets(file) == packets);
    const QJsonObject probe = Probe(file);
    EXPECT_EQ(ChapterTitles(probe), run.Titles);
    EXPECT_EQ(ChapterStartsSeconds(probe), (std::vector<double>{0, 3}));
    EXPECT_EQ(AudioDurationTs(probe), 2 * 44100 * 3);
    EXPECT_EQ(FormatTag(probe, "title"), run.Title) << "ffprobe";
    Mp4Tags taglib = TagLibTags(file);
    EXPECT_EQ(taglib["©nam"], run.Title) << "TagLib";
    EXPECT_EQ(taglib["©too"].rfind("Vorlix ", 0), 0u);
    EXPECT_TRUE(taglib["covr"] == (run.Cover.empty() ? "" : ReadTextFile(dir.file(run.Cover))));
    EXPECT_EQ(TagLibGaplessSamples(file), 2 * 44100 * 3);
    // The movie's chapter list carries the titles too, of each the 255 bytes it holds.
    size_t rows = 0, expected = 0;
    for (const std::string &title : run.Titles) {
      expected += title.size() <= 255 ? 2 : 1;
      for (const std::string &line : MediaInfoLines(file))
        rows += line.rfind("00:00:0", 0) == 0 && line.size() > title.size() + 2 &&
                line.compare(line.size() - title.size() - 2, std::string::npos, ": " + title) == 0;
    }
    EXPECT_EQ(rows, expected) << "mediainfo";
    EXPECT_EQ(DecodeCheck(file).Output, "");
  }
}

const std::string Long(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolTaggerRoom,
    testing::Values(
        InPlaceCase{"tags_and_titles",
                    {{{"-chapter:1", "-meta:Title=Eins", "-meta:Album=Live", "-meta:Track=3/12",
                       "-meta:ReplayGainTrackGain=-6.5", "-chapter:2", "-meta:Title=Zwei",
                       "-meta:Album=Live"},
                      true,
                      {"Eins", "Zwei"},
                      "Live"}}},
        InPlaceCase{"a_second_tagging_rewrites_whole_and_leaves_room_for_a_third",
                    {{{"-chapter:1", "-meta:Title=A"}, true, {"A", "Chapter 2"}, "A"},
                     {{"-chapter:1", "-meta:Title=B"}, false, {"B", "Chapter 2"}, "B"},
                     {{"-chapter:2", "-meta:Title=C"}, true, {"B", "C"}, "C"}}},
        InPlaceCase{"a_cover_beyond_the_room_rewrites_whole_and_the_next_fits",
                    {{{"-chapter:1", "-meta:Title=A", "-cover:"},
                      false,
                      {"A", "Chapter 2"},
                      "A",
                      "cover.jpg"},
                     {{"-chapter:1", "-meta:Title=B", "-cover:"},
                      true,
                      {"B", "Chapter 2"},
                      "B",
                      "cover.jpg"}}},
        InPlaceCase{
            "titles_beyond_the_room_rewrite_whole_and_the_next_fit",
            {{{"-chapter:1", "-meta:Title=" + Long, "-chapter:2", "-meta:Title=" + Long + "b"},
              false,
              {Long, Long + "b"},
              Long},
             {{"-chapter:1", "-meta:Title=" + Long + "y", "-chapter:2", "-meta:Title=Z"},
              true,
              {Long + "y", "Z"},
              Long + "y"}}}),
    NamedRow());

// The system call a traced process stands at and its first argument, as /proc shows them.
std::pair<long, long> SystemCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string first;
  if (!(in >> number >> first))
    return {-1, -1};
  return {number, std::stol(first, nullptr, 16)};
}

bool WritesTo(pid_t pid, long fd, const std::string &file) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return !error && target == std::filesystem::weakly_canonical(file);
}

// Killed at each of its writes into the file in turn (before it and after it), the tagger leaves
// the file as it was or as it would have made it, nothing between, read so by ffprobe and TagLib.
TEST(ToolTaggerRoom, KilledAtAnyOfItsWritesLeavesTheOldFileOrTheNew) {
  TempDir dir;
  const std::string original = Encoded(dir);
  const std::string packets = AudioPackets(original);
  const std::string file = dir.file("work.m4a");
  const std::vector<std::string> before = {"Chapter 1", "Chapter 2"}, after = {"Eins", "Zwei"};
  int olds = 0, news = 0;
  bool finished = false;
  for (int moment = 1; !finished && moment < 40; ++moment) {
    SCOPED_TRACE("held at write stop " + std::to_string(moment));
    std::filesystem::copy_file(original, file, std::filesystem::copy_options::overwrite_existing);
    // Started by another program, so that the trap follows it from its start.
    const pid_t runner = StartProgramStopped(
        {"/usr/bin/timeout", "120", Tagger, file, "-chapter:1", "-meta:Title=Eins",
         "-meta:Artist=Band", "-chapter:2", "-meta:Title=Zwei", "-meta:Artist=Band"},
        dir.file("tagger.log"));
    ASSERT_GT(runner, 0);
    ToolTrap trap(runner);
    ASSERT_TRUE(trap.Following());
    // Held at the write, or at the first row it shows after its writes, from where it ends
    // untraced: a process that ends traced can't look at itself as the sanitizers' leak
    // check does.
    int seen = 0;
    finished = false;
    const pid_t tagger = trap.HoldWhen(
        "neroAacTag.exe",
        [&](pid_t pid) {
          const auto [call, fd] = SystemCall(pid);
          if (call == SYS_write && fd == STDOUT_FILENO && seen > 0)
            return finished = true;
          return call == SYS_pwrite64 && WritesTo(pid, fd, file) && ++seen == moment;
        },
        60000);
    ASSERT_GT(tagger, 0);
    if (!finished) {
      ASSERT_EQ(kill(tagger, SIGKILL), 0);
    }
    trap.Release();
    EXPECT_EQ(WaitExit(runner, 60s), finished ? 0 : 128 + SIGKILL)
        << ReadTextFile(dir.file("tagger.log"));
    if (finished) {
      EXPECT_NE(ReadTextFile(dir.file("tagger.log")).find("Wrote the tags in place"),
                std::string::npos)
          << ReadTextFile(dir.file("tagger.log"));
    }

    const QJsonObject probe = Probe(file);
    const std::vector<std::string> titles = ChapterTitles(probe);
    ASSERT_TRUE(titles == before || titles == after) << testing::PrintToString(titles);
    const bool isNew = titles == after;
    (isNew ? news : olds) += 1;
    EXPECT_EQ(FormatTag(probe, "artist"), isNew ? "Band" : "");
    EXPECT_EQ(TagLibTags(file)["©nam"], isNew ? "Eins" : "") << "TagLib";
    EXPECT_TRUE(AudioPackets(file) == packets);
    EXPECT_EQ(DecodeCheck(file).Output, "");
    EXPECT_EQ(FolderEntries(dir.path()),
              (std::set<std::string>{"in.wav", "t.m4a", "work.m4a", "tagger.log"}));
  }
  EXPECT_TRUE(finished) << "the tagger never ended its writes";
  EXPECT_GE(olds, 1) << "never held before its last write";
  EXPECT_GE(news, 1);
}

} // namespace
