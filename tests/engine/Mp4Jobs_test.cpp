// The job's events, in order, as a window or a front end hears them; and several tools of a
// run at work side by side.
#include "JobTesting.h"

namespace {

class JobsTest : public JobTest {
protected:
  static std::string Part(const QString &Path) { return QFileInfo(Path).fileName().toStdString(); }
  static std::string Joined(const QStringList &List) { return List.join(u'|').toStdString(); }

  // Every event the job raises, with what its handlers read; a progress figure or a tagger
  // poll that repeats the entry before it is the same poll seen again, and counted once.
  void Record() {
    const auto add = [this](const std::string &entry) {
      if (log.empty() || log.back() != entry)
        log.push_back(entry);
    };
    job.OnStart = [this, add](TObject *) {
      add("start " + std::to_string(job.Phase) + " " +
          (job.Phase == 10 ? Part(job.OutputName) : Part(job.SourceName)) + " " +
          std::to_string(job.Percent) + " [" +
          (job.CurrentTags ? Joined(*job.CurrentTags) : std::string("-")) + "]");
    };
    job.OnProgress = [this, add](TObject *) {
      add("progress " + std::to_string(job.Phase) + " " + std::to_string(job.Percent));
    };
    job.OnDecoded = [this, add](TObject *) {
      add("decoded " + Part(job.SourceName) + " failed=" + std::to_string(job.DecodeFailed) + " [" +
          Joined(job.ErrorLines) + "] " + std::to_string(job.TotalSeconds));
    };
    job.OnEncoded = [this, add](TObject *) {
      add("encoded " + Part(job.OutputName) + " " + std::to_string(job.TotalSeconds));
    };
    job.OnTagStart = [this, add](TObject *) { add("tagstart " + Part(job.OutputName)); };
    job.OnTagProgress = [add](TObject *) { add("tagprogress"); };
    job.OnTagged = [this, add](TObject *) {
      add("tagged " + Part(job.OutputName) +
          " saved=" + std::to_string(job.Result.SavedFiles.size()));
    };
  }

  // A decoder whose figure stays on the screen for several polls, one that fails, and a WAV
  // file that needs no tool.
  void Tools() {
    Decoder("fakedec.exe",
            "cr 25%\nsleep 500\ncr 75%\nsleep 500\ncopy-arg 2 " + dir.file("decoded.wav") + "\n");
    Decoder("baddec.exe", "print Error: broken input\nexit 1\n");
    MakeFakeTool(bin, "neroAacEnc.exe",
                 "rows 6 banner \ncr Processed 0 seconds...\nsleep 500\n"
                 "cr Processed 3 seconds...\nsleep 500\ncopy-arg-after -of " +
                     dir.file("payload.mp4") + "\n");
    MakeFakeTool(bin, "neroAacTag.exe", "sleep 300\n");
  }
  void AddSources() {
    for (const QString &file : {Src("x.fak"), Src("y.bad"), Wav("a.wav", 1)})
      ASSERT_TRUE(job.AddSrcFile(file));
  }

  std::vector<std::string> log;
};

// One job at a time is the program as it always was: this is the sequence it has always raised.
TEST_F(JobsTest, OneAtATimeRaisesTheSameEventsInTheSameOrder) {
  const std::vector<std::string> combined{
      "start 1 x.fak 0 [-meta:Title=\"x\"]",
      "progress 1 0",
      "progress 1 25",
      "progress 1 75",
      "progress 1 100",
      "decoded x.fak failed=0 [] 5",
      "start 1 y.bad 0 [-meta:Title=\"y\"]",
      "progress 1 0",
      "decoded y.bad failed=1 [Error: broken input] 5",
      "start 4 a.wav 0 [-meta:Title=\"a\"]",
      "decoded a.wav failed=0 [] 6",
      "start 10 Album.mp4 0 [-meta:Title=\"a\"]",
      "progress 10 0",
      "progress 10 50",
      "encoded Album.mp4 6",
      "tagstart Album.mp4",
      "tagprogress",
      "tagged Album.mp4 saved=1",
  };
  const std::vector<std::string> separate{
      "start 1 x.fak 0 [-meta:Title=\"x\"]",
      "progress 1 0",
      "progress 1 25",
      "progress 1 75",
      "progress 1 100",
      "decoded x.fak failed=0 [] 5",
      "start 10 x.mp4 100 [-meta:Title=\"x\"]",
      "progress 10 0",
      "progress 10 60",
      "encoded x.mp4 5",
      "tagstart x.mp4",
      "tagprogress",
      "tagged x.mp4 saved=1",
      "start 1 y.bad 0 [-meta:Title=\"y\"]",
      "progress 1 0",
      "decoded y.bad failed=1 [Error: broken input] 0",
      "start 4 a.wav 0 [-meta:Title=\"a\"]",
      "decoded a.wav failed=0 [] 1",
      "start 10 a.mp4 0 [-meta:Title=\"a\"]",
      "progress 10 0",
      "progress 10 100",
      "encoded a.mp4 1",
      "tagstart a.mp4",
      "tagprogress",
      "tagged a.mp4 saved=2",
  };
  Tools();
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "combined" : "separate");
    log.clear();
    job.ClearAll(true);
    Record();
    AddSources();
    job.DoConvert(mode);
    EXPECT_EQ(log, mode == 0 ? combined : separate);
    for (const auto &f : std::filesystem::directory_iterator(out))
      std::filesystem::remove(f.path());
  }
}

} // namespace
