// A combined run whose encoder takes each source as soon as it is decoded: the temporary
// folder holds only a window of the decoded audio, the output is the one a run one tool at a
// time makes, and a source lost while the encoder works leaves nothing behind. Real
// vorlix-cli, real flac and encoder; the temporary folder watched through inotify.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "FaultTesting.h"
#include "Processes.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "ToolTrap.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The bytes the files in the run folders inside a temporary folder take, looked at after
// every change there, and the order in which files came and went.
class FolderWatch {
public:
  explicit FolderWatch(const std::string &folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (pipe2(stop_, O_CLOEXEC) != 0 || fd_ < 0 ||
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_ONLYDIR) < 0)
      return;
    folder_ = folder;
    thread_ = std::thread([this] { Watch(); });
  }
  ~FolderWatch() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    for (const int fd : {fd_, stop_[0], stop_[1]})
      if (fd >= 0)
        close(fd);
  }
  bool Watching() const { return thread_.joinable(); }
  // Stops the watch once every change so far has been looked at.
  void Stop() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
  }
  long long Peak() const { return peak_; }
  // "+name" for a file made, "-name" for one removed, in their order.
  const std::vector<std::string> &Events() const { return events_; }

private:
  void Watch() {
    alignas(inotify_event) char buffer[16384];
    for (bool stopping = false;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      poll(fds, 2, -1);
      stopping = stopping || (fds[1].revents & POLLIN);
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        if (stopping)
          return;
        continue;
      }
      for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        const std::string name = event->len ? event->name : "";
        if (event->wd == 1 && (event->mask & IN_ISDIR)) {
          // A run folder: anything made in it before its watch is found by the look below.
          const std::string run = folder_ + "/" + name;
          inotify_add_watch(fd_, run.c_str(),
                            IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
          runs_.push_back(run);
        } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          events_.push_back("+" + name);
        } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
          events_.push_back("-" + name);
        }
      }
      long long bytes = 0;
      for (const std::string &run : runs_) {
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(run, error)) {
          std::error_code gone;
          if (entry.is_regular_file(gone) && !entry.is_symlink(gone))
            bytes += (long long)entry.file_size(gone);
        }
      }
      peak_ = std::max(peak_, bytes);
    }
  }

  int fd_;
  int stop_[2] = {-1, -1};
  std::string folder_;
  std::vector<std::string> runs_;
  std::thread thread_;
  long long peak_ = 0;
  std::vector<std::string> events_;
};

bool EndsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What ffmpeg makes of an MP4's audio: the packets as they are, and the decoded samples.
std::string Md5(const std::string &file, bool decoded) {
  Args argv{"ffmpeg", "-v", "error", "-i", file, "-map", "0:a"};
  if (!decoded)
    argv.insert(argv.end(), {"-c", "copy"});
  argv.insert(argv.end(), {"-f", "md5", "-"});
  return RunProgram(argv).Output;
}

int Chapters(const std::string &file) {
  const ProgramResult probe =
      RunProgram({"ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", file});
  return int(std::count(probe.Output.begin(), probe.Output.end(), '\n'));
}

// The runs started meanwhile work on one core, so that the encoder works with one thread as
// one at a time does; three tools are side by side all the same (--jobs 3).
class OneCore {
public:
  OneCore() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCore() { sched_setaffinity(0, sizeof saved_, &saved_); }
  OneCore(const OneCore &) = delete;
  OneCore &operator=(const OneCore &) = delete;

private:
  cpu_set_t saved_;
};

class FaultPipelineTest : public ::testing::Test {
protected:
  FaultPipelineTest() {
    for (const auto &d : {src_, tmp_, out_})
      fs::create_directories(d);
  }
  // Sources of 30 s, stereo at 8 kHz: 960 kB each decoded.
  std::vector<std::string> Sources(int count) {
    std::vector<std::string> sources;
    for (int i = 1; i <= count; ++i) {
      sources.push_back(src_ + "/s" + std::to_string(i) + ".flac");
      MakeTone(sources.back(), 30, 8000, 2);
    }
    return sources;
  }
  Args Command(const Args &options, const std::vector<std::string> &sources,
               const std::string &output) {
    Args argv{CliPath(), "-o", output};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), sources.begin(), sources.end());
    return argv;
  }

  TempDir dir_;
  std::string src_ = dir_.file("src"), tmp_ = dir_.file("tmp"), out_ = dir_.file("out");
};

// Ten sources of 4.8 MB decoded in all through a folder limited to 2 MiB: the encoder takes
// the first while the others still decode and removes each once encoded, and the file is
// packet for packet the one made one tool at a time.
TEST_F(FaultPipelineTest, DecodedFilesStayInTheirWindowAndTheOutputIsUnchanged) {
  const std::vector<std::string> sources = Sources(10);
  const std::string log = dir_.file("cli.log");
  FolderWatch watch(tmp_);
  ASSERT_TRUE(watch.Watching());
  pid_t cli;
  {
    const OneCore core;
    cli = StartProgram(Command({"--jobs", "3", "--temp-limit", "2"}, sources, out_ + "/piped.m4a"),
                       log, {"TMPDIR=" + tmp_});
  }
  ASSERT_GT(cli, 0);
  const int code = WaitExit(cli, 120s);
  watch.Stop();
  ASSERT_EQ(code, 0) << ReadTextFile(log);

  EXPECT_LE(watch.Peak(), 2 << 20) << "the temporary folder went past its limit";
  // The decoders' files come under the temporary files' names, and go to the encoder under
  // the names it waits for, which it removes once encoded.
  const std::vector<std::string> &events = watch.Events();
  std::vector<std::size_t> made, encoded;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i][0] == '+' && EndsWith(events[i], ".TMP"))
      made.push_back(i);
    if (events[i][0] == '-' && EndsWith(events[i], ".wav"))
      encoded.push_back(i);
  }
  // The first may come before the run's folder is watched.
  ASSERT_GE(made.size(), 9u);
  ASSERT_EQ(encoded.size(), 10u);
  EXPECT_LT(encoded.front(), made.back()) << "a source was encoded before the last was decoded";
  EXPECT_TRUE(TempWavs(tmp_).empty());

  pid_t one;
  {
    const OneCore core;
    one = StartProgram(Command({"--jobs", "1"}, sources, out_ + "/serial.m4a"),
                       dir_.file("serial.log"), {"TMPDIR=" + tmp_});
  }
  const int serial = WaitExit(one, 120s);
  ASSERT_EQ(serial, 0) << ReadTextFile(dir_.file("serial.log"));
  const std::string piped = out_ + "/piped.m4a", serialFile = out_ + "/serial.m4a";
  EXPECT_EQ(Md5(piped, false), Md5(serialFile, false));
  EXPECT_EQ(Md5(piped, true), Md5(serialFile, true));
  EXPECT_EQ(Chapters(piped), 10);
  EXPECT_EQ(Chapters(piped), Chapters(serialFile));
  const auto duration = [](const std::string &file) {
    return RunProgram({"mediainfo", "--Inform=Audio;%Duration%", file}).Output;
  };
  EXPECT_EQ(duration(piped), duration(serialFile));
}

// A mono source first and stereo ones after: one at a time up-mixes the mono one, so the
// encoder must not be opened for one channel before the others are known.
TEST_F(FaultPipelineTest, AMonoFirstSourceIsUpMixedLikeTheOthers) {
  std::vector<std::string> sources = Sources(3);
  MakeTone(sources[0], 30, 8000, 1);
  const std::string log = dir_.file("cli.log"), output = out_ + "/mixed.m4a";
  const pid_t cli =
      StartProgram(Command({"--jobs", "3"}, sources, output), log, {"TMPDIR=" + tmp_});
  ASSERT_GT(cli, 0);
  ASSERT_EQ(WaitExit(cli, 120s), 0) << ReadTextFile(log);
  EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                        "stream=channels", "-of", "csv=p=0", output})
                .Output,
            "2\n");
  EXPECT_EQ(Chapters(output), 3);
  EXPECT_TRUE(TempWavs(tmp_).empty());
}

// A run broken while the encoder is at work beside a decoder: a source lost to the
// surroundings (its decoder killed) or the run stopped (a signal), the combined file is not
// made and nothing is left; a damaged source is left out as one at a time leaves it out.
enum class TBreak { KillDecoder, StopRun, DamageSource };

struct BreakCase {
  const char *Name;
  TBreak Break;
  int Code;         // vorlix-cli's
  int Chapters;     // of the output; 0 none made
  const char *Said; // by vorlix-cli
};

class FaultPipelineBreak : public FaultPipelineTest,
                           public ::testing::WithParamInterface<BreakCase> {};

pid_t EncoderOf(pid_t cli) { return FindChild(cli, "neroAacEnc.exe"); }

TEST_P(FaultPipelineBreak, WhileTheEncoderWorks) {
  const BreakCase &c = GetParam();
  const std::vector<std::string> sources = Sources(6);
  if (c.Break == TBreak::DamageSource)
    fs::resize_file(sources[3], fs::file_size(sources[3]) / 2);
  const std::string log = dir_.file("cli.log"), output = out_ + "/album.m4a";
  pid_t cli;
  {
    const OneCore core;
    cli = StartProgramStopped(Command({"--jobs", "3", "--temp-limit", "1"}, sources, output), log,
                              {"TMPDIR=" + tmp_});
  }
  ASSERT_GT(cli, 0);
  pid_t encoder = -1;
  {
    ToolTrap trap(cli);
    ASSERT_TRUE(trap.Following());
    if (c.Break != TBreak::DamageSource) {
      const pid_t flac = trap.HoldWhen(
          "flac.exe",
          [&](pid_t pid) {
            const Args line = CommandLineOf(pid);
            if (std::find(line.begin(), line.end(), sources[4]) == line.end())
              return false;
            encoder = EncoderOf(cli);
            return encoder > 0;
          },
          60000);
      ASSERT_GT(flac, 0) << "the fifth decoding was never seen beside the encoder\n"
                         << ReadTextFile(log);
      EXPECT_EQ(c.Break == TBreak::KillDecoder ? ::kill(flac, SIGKILL) : ::kill(cli, SIGINT), 0);
    }
    trap.Release();
  }
  const int code = WaitExit(cli, 120s);
  const std::string said = ReadTextFile(log);
  ASSERT_NE(code, -1) << "vorlix-cli hung\n" << said;
  EXPECT_EQ(code, c.Code) << said;
  EXPECT_TRUE(Contains(said, c.Said)) << said;
  if (c.Chapters == 0) {
    EXPECT_TRUE(FolderEntries(out_).empty()) << said;
  } else {
    EXPECT_EQ(FolderEntries(out_), (std::set<std::string>{"album.m4a"}));
    EXPECT_EQ(Chapters(output), c.Chapters);
  }
  if (encoder > 0) {
    EXPECT_TRUE(WaitGone(encoder, encoder, 2000)) << "the encoder is left at work";
  }
  EXPECT_TRUE(TempWavs(tmp_).empty()) << "temporary files left";
  EXPECT_TRUE(RunFolderIn(tmp_).empty()) << "the run's folder left";
  for (const std::string &source : sources)
    EXPECT_GT(SizeOf(source), 0) << "a source must stay";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FaultPipelineBreak,
    ::testing::Values(BreakCase{"decoder_killed", TBreak::KillDecoder, 1, 0,
                                "1 of 6 sources could not be decoded for want of room"},
                      BreakCase{"run_stopped", TBreak::StopRun, 128 + SIGINT, 0, "Aborted\n"},
                      BreakCase{"source_damaged", TBreak::DamageSource, 1, 5, "s4.flac"}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
