#pragma once
// The job's test fixture: a program folder of the test's own with scripted tools, a decoding
// kind of the tests' own, and every event the job raises caught.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "FakeTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WavFile.h"
#include "engine/Mp4.h"

using Args = std::vector<std::string>;

// A decoding kind for the tests: ".fak" files decode with fakedec.exe, ".bad" with baddec.exe,
// ".d1" to ".d9" with dec1.exe to dec9.exe.
class TFake : public TBase {
public:
  TFake(const TEnvironment &Env, const QString &ToolName) : TBase(Env), Tool(ToolName) { Kind = 1; }
  bool IsOwnFile(const QString &Name) override {
    const QString ext = LowerExt(Name);
    return ext == QStringLiteral(".fak") || ext == QStringLiteral(".bad") || Numbered(ext);
  }
  static bool Numbered(const QString &Ext) {
    return Ext.size() == 3 && Ext.startsWith(QStringLiteral(".d")) && Ext[2].isDigit();
  }
  void ReadTags() override {
    MetaParams.append(QStringLiteral("-meta:Title=") + QuoteParam(NameAsTitle()));
  }
  bool Decode() override {
    MakeTempName();
    const QString tool = ToolPath(Tool);
    const QString line =
        QuoteParam(tool) + u' ' + QuoteParam(FileName) + u' ' + QuoteParam(TempWavName);
    return RunDecoder(tool, line, [this](TObject *) {
      Cons.Abort = Abort;
      int highest = -1;
      for (const QString &row : std::as_const(Cons.Lines))
        if (row.endsWith(u'%'))
          ReportPercent(row.chopped(1).toInt(), highest);
    });
  }
  QString Tool;
};

class TTestJob : public TMP4 {
public:
  using TMP4::TMP4;
  std::unique_ptr<TBase> CreateSource(const QString &Ext) override {
    if (Ext == QStringLiteral(".fak"))
      return std::make_unique<TFake>(Env(), QStringLiteral("fakedec.exe"));
    if (Ext == QStringLiteral(".bad"))
      return std::make_unique<TFake>(Env(), QStringLiteral("baddec.exe"));
    if (TFake::Numbered(Ext))
      return std::make_unique<TFake>(Env(), QStringLiteral("dec%1.exe").arg(Ext[2]));
    return TMP4::CreateSource(Ext);
  }
};

class JobTest : public ::testing::Test {
protected:
  void SetUp() override {
    bin = dir.file("bin");
    tmp = dir.file("tmp");
    out = dir.file("out");
    for (const auto &d : {bin, tmp, out})
      std::filesystem::create_directory(d);
    env.ToolFolder = QString::fromStdString(bin);
    WriteTextFile(dir.file("payload.mp4"), "encoded");
    WriteSilentWav(dir.file("decoded.wav"), 5, 8000, 1, 8);
    job.SetOutputDir(Q(out) + u'/');
    job.SetOutputName(QStringLiteral("Album"));
    job.OutputExt = QStringLiteral(".mp4");
    job.SetEncoderOptions(QStringLiteral("-cbr 192000"));
    job.UseFileNameAsTitle = true;
    job.OnStart = [this](TObject *) {
      events.push_back(job.Phase == 10 ? "start-encode" : "start");
    };
    job.OnDecoded = [this](TObject *) {
      events.push_back("decoded");
      decodeFailed.push_back(job.DecodeFailed);
      errorLines += job.ErrorLines;
    };
    job.OnProgress = [this](TObject *) {
      if (job.Phase == 10)
        encodePercents.push_back(job.Percent);
      if (abortInPhase == job.Phase)
        job.Abort = true;
    };
    job.OnEncoded = [this](TObject *) {
      events.push_back("encoded");
      totalAtEncoded = job.TotalSeconds;
      commandAtEncoded = job.EncoderCommand;
    };
    job.OnTagStart = [this](TObject *) { events.push_back("tagstart"); };
    job.OnTagProgress = [this](TObject *) {
      if (events.back() != "tagprogress")
        events.push_back("tagprogress");
      ++tagPolls;
    };
    job.OnTagged = [this](TObject *) { events.push_back("tagged"); };
  }

  void TearDown() override { EXPECT_EQ(TempWavs(tmp), std::vector<std::string>{}); }

  static QString Q(const std::string &s) { return QString::fromStdString(s); }

  // An encoder with a six-row banner and a progress row rewritten in place.
  void Encoder() {
    MakeFakeTool(bin, "neroAacEnc.exe",
                 "args0 " + dir.file("enc.args") +
                     "\nrows 6 banner \ncr Processed 0 seconds...\nsleep 200\n"
                     "cr Processed 15 seconds...\nsleep 300\ncopy-arg-after -of " +
                     dir.file("payload.mp4") + "\n");
  }
  void Tagger() { MakeFakeTool(bin, "neroAacTag.exe", "args0 " + dir.file("tag.args") + "\n"); }
  void Decoder(const std::string &name, const std::string &script) {
    MakeFakeTool(bin, name, script);
  }

  QString Wav(const std::string &name, double seconds, std::uint32_t rate = 8000) {
    return Q(WriteSilentWav(dir.file(name), seconds, rate, 1, 8));
  }
  QString Src(const std::string &name) {
    WriteTextFile(dir.file(name), std::string(100, 's'));
    return Q(dir.file(name));
  }
  Args EncArgs() { return ReadFakeArgs(dir.file("enc.args")); }
  Args TagArgs() { return ReadFakeArgs(dir.file("tag.args")); }
  bool Ran(const char *tool) { return std::filesystem::exists(dir.file(tool)); }

  TempDir dir;
  std::string bin, tmp, out;
  // The job's temporary files land in a folder of this test, where a leak shows.
  ScopedEnv tmpdir{"TMPDIR", dir.file("tmp")};
  TEnvironment env;
  TMemoryClipboard clipboard;
  TTestJob job{env, &clipboard};
  std::vector<std::string> events;
  std::vector<bool> decodeFailed;
  QStringList errorLines;
  std::vector<int> encodePercents;
  int tagPolls = 0;
  int abortInPhase = -1;
  int totalAtEncoded = -1;
  QString commandAtEncoded;
};
