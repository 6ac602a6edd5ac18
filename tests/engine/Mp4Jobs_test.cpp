// The job's events, in order, as a window or a front end hears them; and several tools of a
// run at work side by side.
#include "JobTesting.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sched.h>
#include <mutex>
#include <set>
#include <thread>
#include <sys/types.h>
#include <unistd.h>

#include "CaseName.h"
#include "Processes.h"
#include "platform/CommandLine.h"

namespace {

class JobsTest : public JobTest {
protected:
  static std::string Part(const QString &Path) { return QFileInfo(Path).fileName().toStdString(); }
  static std::string Joined(const QStringList &List) { return List.join(u'|').toStdString(); }

  // Every event the job raises, with what its handlers read; a progress figure or a tagger
  // poll that repeats the entry before it is the same poll seen again, and counted once. Each
  // entry also goes to the file seen_, where the scripted tools await it.
  void Record() {
    const auto add = [this](const std::string &entry) {
      if (!log_.empty() && log_.back() == entry)
        return;
      log_.push_back(entry);
      std::ofstream(seen_, std::ios::app) << entry << '\n';
    };
    job_.OnStart = [this, add](TObject *) {
      add("start " + std::to_string(job_.Phase) + " " +
          (job_.Phase == 10 ? Part(job_.OutputName) : Part(job_.SourceName)) + " " +
          std::to_string(job_.Percent) + " [" +
          (job_.CurrentTags ? Joined(job_.CurrentTags->Lines()) : std::string("-")) + "]");
    };
    job_.OnProgress = [this, add](TObject *) {
      add("progress " + std::to_string(job_.Phase) + " " + std::to_string(job_.Percent));
    };
    job_.OnDecoded = [this, add](TObject *) {
      add("decoded " + Part(job_.SourceName) + " failed=" + std::to_string(job_.DecodeFailed) +
          " [" + Joined(job_.ErrorLines) + "] " + std::to_string(job_.TotalSeconds));
    };
    job_.OnEncoded = [this, add](TObject *) {
      add("encoded " + Part(job_.OutputName) + " " + std::to_string(job_.TotalSeconds));
    };
    job_.OnTagStart = [this, add](TObject *) { add("tagstart " + Part(job_.OutputName)); };
    job_.OnTagProgress = [add](TObject *) { add("tagprogress"); };
    job_.OnTagged = [this, add](TObject *) {
      add("tagged " + Part(job_.OutputName) +
          " saved=" + std::to_string(job_.Result.SavedFiles.size()));
    };
  }

  // A decoder whose first figure is rewritten by a second once the job has reported it, one
  // that fails, and a WAV file that needs no tool; an encoder likewise. A tool's last row
  // stays on the screen, where the job reads it once more when the tool has ended.
  void Tools() {
    Decoder("fakedec.exe", "cr 25%\nawait " + seen_ + " progress 1 25\ncr 75%\ncopy-arg 2 " +
                               dir_.file("decoded.wav") + "\n");
    Decoder("baddec.exe", "print Error: broken input\nexit 1\n");
    MakeFakeTool(bin_, "neroAacEnc.exe",
                 "rows 6 banner \ncr Processed 0 seconds...\nawait " + seen_ +
                     " progress 10 0\ncr Processed 3 seconds...\ncopy-arg-after -of " +
                     dir_.file("payload.mp4") + "\n");
    MakeFakeTool(bin_, "neroAacTag.exe", "sleep 300\n");
  }
  void AddSources() {
    for (const QString &file : {Src("x.fak"), Src("y.bad"), Wav("a.wav", 1)})
      ASSERT_TRUE(job_.AddSrcFile(file));
  }

  std::vector<std::string> log_;
  std::string seen_ = dir_.file("seen");
};

// One job at a time is the program as it always was: this is the sequence it has always raised.
TEST_F(JobsTest, OneAtATimeRaisesTheSameEventsInTheSameOrder) {
  const std::vector<std::string> combined{
      "start 1 x.fak 0 [Title=\"x\"]",
      "progress 1 0",
      "progress 1 25",
      "progress 1 75",
      "progress 1 100",
      "decoded x.fak failed=0 [] 5",
      "start 1 y.bad 0 [Title=\"y\"]",
      "progress 1 0",
      "decoded y.bad failed=1 [Error: broken input] 5",
      "start 4 a.wav 0 [Title=\"a\"]",
      "decoded a.wav failed=0 [] 6",
      "start 10 Album.mp4 0 [Title=\"a\"]",
      "progress 10 0",
      "progress 10 50",
      "encoded Album.mp4 6",
      "tagstart Album.mp4",
      "tagprogress",
      "tagged Album.mp4 saved=1",
  };
  const std::vector<std::string> separate{
      "start 1 x.fak 0 [Title=\"x\"]",
      "progress 1 0",
      "progress 1 25",
      "progress 1 75",
      "progress 1 100",
      "decoded x.fak failed=0 [] 5",
      "start 10 x.mp4 100 [Title=\"x\"]",
      "progress 10 0",
      "progress 10 60",
      "encoded x.mp4 5",
      "tagstart x.mp4",
      "tagprogress",
      "tagged x.mp4 saved=1",
      "start 1 y.bad 0 [Title=\"y\"]",
      "progress 1 0",
      "decoded y.bad failed=1 [Error: broken input] 0",
      "start 4 a.wav 0 [Title=\"a\"]",
      "decoded a.wav failed=0 [] 1",
      "start 10 a.mp4 0 [Title=\"a\"]",
      "progress 10 0",
      "progress 10 100",
      "encoded a.mp4 1",
      "tagstart a.mp4",
      "tagprogress",
      "tagged a.mp4 saved=2",
  };
  Tools();
  job_.Jobs = 1;
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "combined" : "separate");
    log_.clear();
    job_.ClearAll(true);
    Record();
    AddSources();
    job_.DoConvert(mode);
    EXPECT_EQ(log_, mode == 0 ? combined : separate);
    for (const auto &f : std::filesystem::directory_iterator(out_))
      std::filesystem::remove(f.path());
  }
}

// Decoders that end in the reverse of cue order, two of them failing: the job still reports
// every source in cue order, so the Error List and the Tag List read as one at a time.
TEST_F(JobsTest, SideBySideTheSourcesAreStillReportedInCueOrder) {
  Encoder();
  Tagger();
  const struct {
    const char *Name;
    int Ms;
    bool Fails;
  } decoders[] = {
      {"s1.d1", 900, true}, {"s2.d2", 600, false}, {"s3.d3", 300, true}, {"s4.d4", 0, false}};
  for (const auto &d : decoders) {
    const std::string tool = std::string("dec") + d.Name[4] + ".exe";
    Decoder(tool, "print 10%\nsleep " + std::to_string(d.Ms) + "\n" +
                      (d.Fails ? std::string("print Error: ") + d.Name + "\nexit 1\n"
                               : "copy-arg 2 " + dir_.file("decoded.wav") + "\n"));
  }
  // Stereo: a mono first source would make the combined run wait for every decoding.
  WriteSilentWav(dir_.file("decoded.wav"), 5, 8000, 2, 8);
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "combined" : "separate");
    job_.Jobs = 4;
    log_.clear();
    Record();
    std::vector<std::string> decodedInOrder;
    QStringList tagLists, errors;
    int mostInWork = 0;
    job_.OnStart = [&](TObject *) {
      if (job_.Phase < 10)
        tagLists += job_.CurrentTags->Lines();
    };
    // The gauge shows the share of all the sources' work (of the whole run when separate),
    // which never falls back as the files take turns in the events.
    std::vector<int> shares;
    job_.OnProgress = [&](TObject *) {
      mostInWork = std::max(mostInWork, int(job_.SourcesInWork.size()));
      if (mode == 1 || job_.Phase < 10)
        shares.push_back(job_.Percent);
    };
    job_.OnDecoded = [&](TObject *) {
      decodedInOrder.push_back(Part(job_.SourceName));
      errors += job_.ErrorLines;
      EXPECT_EQ(job_.Result.Sources.back().FileName, job_.SourceName);
    };
    for (const auto &d : decoders)
      ASSERT_TRUE(job_.AddSrcFile(Src(d.Name)));
    EXPECT_TRUE(job_.DoConvert(mode));
    EXPECT_EQ(decodedInOrder, (std::vector<std::string>{"s1.d1", "s2.d2", "s3.d3", "s4.d4"}));
    EXPECT_EQ(errors, (QStringList{"10%", "Error: s1.d1", "10%", "Error: s3.d3"}));
    EXPECT_EQ(tagLists,
              (QStringList{"Title=\"s1\"", "Title=\"s2\"", "Title=\"s3\"", "Title=\"s4\""}));
    EXPECT_EQ(mostInWork, 4) << "the decoders were at work side by side";
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    ASSERT_FALSE(shares.empty());
    EXPECT_GE(shares.front(), 0);
    if (mode == 0) {
      EXPECT_EQ(shares.back(), 100) << "all decoded";
    }
    if (mode == 0) {
      // From the first decoded source on, each awaited and removed once encoded.
      const Args enc = EncArgs();
      ASSERT_EQ(enc.size(), 14u);
      EXPECT_EQ(enc[2], "-wait");
      EXPECT_EQ(TagArgs(), (Args{WorkOf(out_ + "/Album.mp4"), "-chapter:1", "-meta:Title=s2",
                                 "-chapter:2", "-meta:Title=s4"}));
    } else {
      EXPECT_TRUE(std::filesystem::exists(out_ + "/s2.mp4"));
      EXPECT_TRUE(std::filesystem::exists(out_ + "/s4.mp4"));
      EXPECT_FALSE(std::filesystem::exists(out_ + "/s1.mp4"));
    }
    EXPECT_EQ(job_.Result.FailedDecodes(), 2);
    EXPECT_TRUE(job_.Sources.empty());
    std::filesystem::remove(dir_.file("enc.args"));
    std::filesystem::remove(dir_.file("tag.args"));
  }
}

// Abort with three decoders at work stops all three at once, and every process they started
// with them; no temporary file is left (the fixture's TearDown looks).
TEST_F(JobsTest, AbortStopsEveryToolAtWork) {
  Encoder();
  Tagger();
  std::vector<std::string> pidFiles;
  for (int i = 1; i <= 3; ++i) {
    pidFiles.push_back(dir_.file("child" + std::to_string(i)));
    Decoder("dec" + std::to_string(i) + ".exe",
            "child 60000 " + pidFiles.back() + "\ncr 10%\nsleep 60000\n");
  }
  for (const int mode : {0, 1})
    for (const bool fromPump : {false, true}) {
      SCOPED_TRACE(std::string(mode == 0 ? "combined" : "separate") +
                   (fromPump ? ", asked between polls" : ", asked in a progress handler"));
      for (const std::string &file : pidFiles)
        std::filesystem::remove(file);
      std::vector<std::pair<pid_t, pid_t>> children; // pid and group
      bool asked = false;
      const auto atWork = [&] {
        if (asked || job_.SourcesInWork.size() < 3)
          return false;
        for (const std::string &file : pidFiles)
          if (!std::filesystem::exists(file) || ReadTextFile(file).find('\n') == std::string::npos)
            return false; // not every tool has come so far
        for (const std::string &file : pidFiles) {
          const pid_t pid = std::stoi(ReadTextFile(file));
          children.emplace_back(pid, ::getpgid(pid));
        }
        return asked = true;
      };
      job_.OnProgress = [&](TObject *) {
        if (!fromPump && atWork())
          job_.Abort = true;
      };
      env_.ProcessMessages = [&] {
        if (fromPump && atWork())
          job_.RequestAbort();
      };
      job_.Jobs = 3;
      job_.SourcesInWork.clear();
      for (const char *name : {"a.d1", "b.d2", "c.d3"})
        ASSERT_TRUE(job_.AddSrcFile(Src(name)));
      EXPECT_FALSE(job_.DoConvert(mode));
      env_.ProcessMessages = nullptr;
      EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Aborted);
      ASSERT_EQ(children.size(), 3u) << "three decoders at work";
      for (const auto &[pid, group] : children)
        EXPECT_TRUE(WaitGone(pid, group, 2000)) << pid;
      EXPECT_FALSE(Ran("enc.args"));
      EXPECT_EQ(TempWavs(tmp_), std::vector<std::string>{});
      job_.Abort = false;
    }
}

// The process groups of the tools this test has started and that are still at work.
std::vector<pid_t> ToolGroups() {
  std::vector<pid_t> groups;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = std::stoi(name);
    if (!ProcessGone(pid) && ::getpgid(pid) == pid) {
      std::ifstream stat(entry.path() / "stat");
      std::string text;
      std::getline(stat, text);
      const std::size_t close = text.rfind(')');
      char state = 0;
      long parent = 0;
      if (close != std::string::npos &&
          std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
          parent == ::getpid())
        groups.push_back(pid);
    }
  }
  return groups;
}

// Encoders side by side in a separate run: Abort stops all three at once, with what they
// started, and no output file or temporary file is left.
TEST_F(JobsTest, AbortStopsEveryEncoderAtWork) {
  MakeFakeTool(bin_, "neroAacEnc.exe",
               "touch-arg-after -of\nchild 60000\nrows 6 banner \ncr Processed 1 seconds...\n"
               "sleep 60000\n");
  Tagger();
  std::vector<pid_t> groups;
  job_.OnProgress = [&](TObject *) {
    if (job_.Phase == 10 && groups.empty() && ToolGroups().size() == 3) {
      groups = ToolGroups();
      job_.Abort = true;
    }
  };
  job_.Jobs = 3;
  for (const char *name : {"a.wav", "b.wav", "c.wav"})
    ASSERT_TRUE(job_.AddSrcFile(Wav(name, 2)));
  EXPECT_FALSE(job_.DoConvert(1));
  ASSERT_EQ(groups.size(), 3u) << "three encoders at work";
  for (const pid_t group : groups)
    EXPECT_TRUE(WaitGone(group, group, 2000)) << group;
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Aborted);
  EXPECT_TRUE(QDir(Q(out_)).isEmpty());
  EXPECT_FALSE(Ran("tag.args"));
}

struct ThreadsCase {
  const char *Name;
  int Mode; // 0 combined, 1 separate
  int Jobs;
  int Cores;
  // The -threads given to the first encoders, empty where there is none; the last file's
  // depends on whether the others are done when it starts.
  std::vector<std::string> Given;
};

// Tests on a processor set narrowed to a number of cores.
class CoresTest : public JobsTest {
protected:
  void TearDown() override {
    if (restore_)
      sched_setaffinity(0, sizeof *restore_, &*restore_);
    JobsTest::TearDown();
  }
  // This thread's first `count` processors, which the job counts as the cores.
  bool UseCores(int count) {
    cpu_set_t all, some;
    if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < count)
      return false;
    restore_ = all;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    return sched_setaffinity(0, sizeof some, &some) == 0;
  }
  std::optional<cpu_set_t> restore_;
};

class EncoderThreadsTest : public CoresTest, public testing::WithParamInterface<ThreadsCase> {};

// Files before segments: an encoder has its share of the cores among the files to come, so
// that as many files as cores are each encoded on one thread, and fewer leave no core idle;
// one file at a time, or one combined file, has every core as before. Encoders side by side
// share the cores no tool uses through a pool file that lives as long as the run.
TEST_P(EncoderThreadsTest, TheFilesToComeShareTheCores) {
  const ThreadsCase &c = GetParam();
  if (!UseCores(c.Cores))
    GTEST_SKIP() << "fewer than " << c.Cores << " processors";
  Encoder();
  Tagger();
  std::vector<std::string> given;
  std::set<std::string> pools;
  job_.OnStart = [&](TObject *) {
    if (job_.Phase != 10)
      return;
    const std::string command = job_.EncoderCommand.toStdString();
    const auto at = command.find(" -threads ");
    given.push_back(at == std::string::npos
                        ? std::string()
                        : command.substr(at + 1, command.find(' ', at + 10) - at - 1));
    const std::vector<std::string> args = SplitCommandLine(command);
    const auto pool = std::find(args.begin(), args.end(), "-pool");
    EXPECT_EQ(pool != args.end(), at != std::string::npos) << command;
    if (pool != args.end() && pool + 1 != args.end()) {
      EXPECT_TRUE(QFileInfo::exists(Q(pool[1]))) << pool[1];
      pools.insert(pool[1]);
    }
  };
  job_.Jobs = c.Jobs;
  for (const char *name : {"a.wav", "b.wav", "c.wav"})
    ASSERT_TRUE(job_.AddSrcFile(Wav(name, 1)));
  EXPECT_TRUE(job_.DoConvert(c.Mode));
  ASSERT_GE(given.size(), c.Given.size());
  given.resize(c.Given.size());
  EXPECT_EQ(given, c.Given);
  EXPECT_LE(pools.size(), 1u);
  for (const std::string &file : pools)
    EXPECT_FALSE(QFileInfo::exists(Q(file))) << file << " outlived the run";
}

// The cores a failed source's lane gives up go to the encoder still at work: the pool file
// the encoders share grows by them. The tools hold on a gate until the test has seen each
// count.
TEST_F(CoresTest, ACoreLeftByAnotherFileGoesToTheEncoderAtWork) {
  if (!UseCores(4))
    GTEST_SKIP() << "fewer than 4 processors";
  const std::string gate = dir_.file("gate.txt");
  WriteTextFile(gate, "hold\n");
  MakeFakeTool(bin_, "neroAacEnc.exe",
               "rows 6 banner \ncr Processed 0 seconds...\nawait " + gate +
                   " go\ncopy-arg-after -of " + dir_.file("payload.mp4") + "\n");
  Tagger();
  Decoder("baddec.exe", "await " + gate + " fail\nprint Error: broken input\nexit 1\n");
  std::mutex mutex;
  std::string pool, threads;
  job_.OnStart = [&](TObject *) {
    if (job_.Phase != 10)
      return;
    const std::vector<std::string> args = SplitCommandLine(job_.EncoderCommand.toStdString());
    std::lock_guard lock(mutex);
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-pool")
        pool = args[i + 1];
      if (args[i] == "-threads")
        threads = args[i + 1];
    }
  };
  auto size = [&] {
    std::lock_guard lock(mutex);
    std::error_code error;
    const auto bytes = pool.empty() ? 0 : std::filesystem::file_size(pool, error);
    return pool.empty() || error ? -1 : int(bytes);
  };
  auto waitFor = [&](int count) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (size() == count)
        return true;
    return false;
  };
  bool oneSpare = false, twoSpare = false;
  std::thread steps([&] {
    // Four cores: the encoder started with two, the other file's decoder has one.
    oneSpare = waitFor(1);
    std::ofstream(gate, std::ios::app) << "fail\n";
    twoSpare = waitFor(2);
    std::ofstream(gate, std::ios::app) << "go\n";
  });
  job_.Jobs = 2;
  ASSERT_TRUE(job_.AddSrcFile(Wav("a.wav", 1)));
  ASSERT_TRUE(job_.AddSrcFile(Src("b.bad")));
  job_.DoConvert(1);
  steps.join();
  EXPECT_EQ(threads, "2");
  EXPECT_TRUE(oneSpare) << "one core spare beside the encoder and the decoder";
  EXPECT_TRUE(twoSpare) << "the failed file's core never came to the pool";
  EXPECT_TRUE(QFileInfo::exists(Q(out_ + "/a.mp4"))) << "the file at work was not saved";
  EXPECT_FALSE(QFileInfo::exists(Q(pool)));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EncoderThreadsTest,
    testing::Values(ThreadsCase{"as_many_files_as_cores", 1, 2, 2, {"-threads 1", "-threads 1"}},
                    ThreadsCase{"two_cores_a_file", 1, 2, 4, {"-threads 2", "-threads 2"}},
                    ThreadsCase{"fewer_files_than_cores", 1, 3, 4, {"-threads 2", "-threads 2"}},
                    ThreadsCase{"one_at_a_time", 1, 1, 2, {"", "", ""}},
                    ThreadsCase{"combined", 0, 2, 2, {""}}),
    NamedRow());

} // namespace
