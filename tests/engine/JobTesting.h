/*
 * Lets a test run the real job logic against scripted tools. The fixture makes the folders, points
 * the environment's tool folder at its own and hooks handlers that log the job's events; the job
 * then turns invented extensions into sources whose decoder is a script. A test must write the
 * scripts it needs, through the fixture's helpers, before it starts the conversion. Afterwards it
 * compares the logged events and the arguments the tools recorded, and the teardown fails a test
 * that leaves a temporary WAV behind.
 */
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
  TFake(const TEnvironment &Env, const QString &ToolName) : TBase(Env), Tool(ToolName) {
    Kind = TSourceKind::Ape;
  }
  bool IsOwnFile(const QString &Name) override {
    const QString ext = LowerExt(Name);
    return ext == QStringLiteral(".fak") || ext == QStringLiteral(".bad") || Numbered(ext);
  }
  // The length is tested first, so that Ext[2] exists when it is read. The extension must already
  // be in lower case; ".d0" passes as well and leads to dec0.exe.
  static bool Numbered(const QString &Ext) {
    return Ext.size() == 3 && Ext.startsWith(QStringLiteral(".d")) && Ext[2].isDigit();
  }
  void ReadTags() override { Tags.Add(QStringLiteral("Title"), NameAsTitle()); }
  bool StartDecode() override {
    // Must come before the command line is put together, which hands TempWavName to the tool as
    // its second argument; a script delivers its WAV there with "copy-arg 2".
    MakeTempName();
    const QString tool = ToolPath(Tool);
    const QString line =
        QuoteParam(tool) + u' ' + QuoteParam(FileName) + u' ' + QuoteParam(TempWavName);
    return StartDecoder(tool, line, [this](TObject *) {
      // Hands the job's abort on to the runner at each poll. The rows are read again from the
      // first one each time, so the highest figure starts over at -1; a row "25%" loses its sign
      // and is reported as 25.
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
    // The digit picks the tool: ".d3" gives dec3.exe, so each source of a run can have a script
    // with its own delay or failure.
    if (TFake::Numbered(Ext))
      return std::make_unique<TFake>(Env(), QStringLiteral("dec%1.exe").arg(Ext[2]));
    return TMP4::CreateSource(Ext);
  }
};

class JobTest : public ::testing::Test {
protected:
  void SetUp() override {
    bin_ = dir_.file("bin");
    tmp_ = dir_.file("tmp");
    out_ = dir_.file("out");
    for (const auto &d : {bin_, tmp_, out_})
      std::filesystem::create_directory(d);
    env_.ToolFolder = QString::fromStdString(bin_);
    WriteTextFile(dir_.file("payload.mp4"), "encoded");
    // Five seconds, the length a source has when its script copies this file as the decoded WAV.
    WriteSilentWav(dir_.file("decoded.wav"), 5, 8000, 1, 8);
    job_.SetOutputDir(Q(out_) + u'/');
    job_.SetOutputName(QStringLiteral("Album"));
    job_.OutputExt = QStringLiteral(".mp4");
    job_.SetEncoderOptions(QStringLiteral("-cbr 192000"));
    job_.UseFileNameAsTitle = true;
    job_.OnStart = [this](TObject *) {
      events_.push_back(job_.Phase == 10 ? "start-encode" : "start");
    };
    job_.OnDecoded = [this](TObject *) {
      events_.push_back("decoded");
      decodeFailed_.push_back(job_.DecodeFailed);
      errorLines_ += job_.ErrorLines;
    };
    job_.OnProgress = [this](TObject *) {
      if (job_.Phase == 10)
        encodePercents_.push_back(job_.Percent);
      // Asks for the abort from inside a progress handler, once the job reports progress in the
      // phase the test chose.
      if (abortInPhase_ == job_.Phase)
        job_.Abort = true;
    };
    job_.OnEncoded = [this](TObject *) {
      events_.push_back("encoded");
      totalAtEncoded_ = job_.TotalSeconds;
      commandAtEncoded_ = job_.EncoderCommand;
    };
    job_.OnTagStart = [this](TObject *) { events_.push_back("tagstart"); };
    // Polls in a row make one entry, since their number depends on timing; tagPolls_ counts each
    // of them. Reading back() relies on "tagstart" having been logged before.
    job_.OnTagProgress = [this](TObject *) {
      if (events_.back() != "tagprogress")
        events_.push_back("tagprogress");
      ++tagPolls_;
    };
    job_.OnTagged = [this](TObject *) { events_.push_back("tagged"); };
  }

  void TearDown() override { EXPECT_EQ(TempWavs(tmp_), std::vector<std::string>{}); }

  static QString Q(const std::string &s) { return QString::fromStdString(s); }

  // An encoder with a six-row banner and a progress row rewritten in place.
  void Encoder() {
    // The script records its arguments for EncArgs, then copies the payload to the path after -of,
    // as if it had encoded. The sleeps keep each progress row up long enough to be polled.
    MakeFakeTool(bin_, "neroAacEnc.exe",
                 "args0 " + dir_.file("enc.args") +
                     "\nrows 6 banner \ncr Processed 0 seconds...\nsleep 200\n"
                     "cr Processed 15 seconds...\nsleep 300\ncopy-arg-after -of " +
                     dir_.file("payload.mp4") + "\n");
  }
  void Tagger() { MakeFakeTool(bin_, "neroAacTag.exe", "args0 " + dir_.file("tag.args") + "\n"); }
  void Decoder(const std::string &name, const std::string &script) {
    MakeFakeTool(bin_, name, script);
  }

  QString Wav(const std::string &name, double seconds, std::uint32_t rate = 8000) {
    return Q(WriteSilentWav(dir_.file(name), seconds, rate, 1, 8));
  }
  QString Src(const std::string &name) {
    WriteTextFile(dir_.file(name), std::string(100, 's'));
    return Q(dir_.file(name));
  }
  // The output file's hidden name while it is made shown as {work}.
  Args EncArgs() { return ShowWorkNames(ReadFakeArgs(dir_.file("enc.args"))); }
  Args TagArgs() { return ShowWorkNames(ReadFakeArgs(dir_.file("tag.args"))); }
  // Takes the name of the file a script records its arguments in, such as "enc.args", not the name
  // of the tool.
  bool Ran(const char *tool) { return std::filesystem::exists(dir_.file(tool)); }

  // Declared first because tmpdir_ is initialised from it; members are destroyed in reverse order,
  // so the folder also outlasts the job.
  TempDir dir_;
  std::string bin_, tmp_, out_;
  // The job's temporary files land in a folder of this test, where a leak shows.
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
  TEnvironment env_;
  TMemoryClipboard clipboard_;
  TTestJob job_{env_, &clipboard_};
  std::vector<std::string> events_;
  std::vector<bool> decodeFailed_;
  QStringList errorLines_;
  std::vector<int> encodePercents_;
  int tagPolls_ = 0;
  int abortInPhase_ = -1;
  int totalAtEncoded_ = -1;
  QString commandAtEncoded_;
};
