// What the FLAC, MP3 and APE sources share: which files they own, the abort passed on to the
// runner, and the decoding contract, with a scripted tool and with the real one. Each kind
// below says only what differs: its tool, its arguments and its progress row.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "FakeTool.h"
#include "SourceTesting.h"
#include "TempDir.h"
#include "sources/Ape.h"
#include "sources/Flac.h"
#include "sources/Mp3.h"
#include "sources/Wavinfo.h"

namespace {

using Names = std::vector<const char *>;
using Args = std::vector<std::string>;

struct FlacKind {
  using Source = TFlac;
  static constexpr const char *Name = "Flac";
  static constexpr const char *Ext = ".flac";
  static constexpr TSourceKind Kind = TSourceKind::Flac;
  static constexpr const char *Tool = "flac.exe";
  static Names Own() { return {"a.flac", "a.FLAC", "/music/b.Flac"}; }
  static Names Foreign() { return {"a.fla", "a.flac.bak", "flac", "a.flac/b"}; }
  // A name the tool must get as one argument.
  static constexpr const char *Awkward = "a \"b\".flac";
  // The tool's progress row, the figure it stands for, and where the output name is.
  static constexpr const char *Row = "a.flac: 50% complete";
  static constexpr int Figure = 50;
  static constexpr int OutputArg = 6;
  // RF64 holds a decoding of any length; a plain WAV file ends at 4 GiB.
  static Args Expected(const std::string &source, const std::string &wav) {
    return {"-d", "-f", "--force-rf64-format", source, "-o", wav};
  }
  // The real decoding: how far its length may be off, and whether the decoded size is exact.
  static constexpr double DurationSlack = 0;
  static constexpr bool Lossless = true;
  // flac writes its figure a few times a second, so a short decoding may write none.
  static constexpr bool RowsEveryStep = false;
  static void MakeReal(const std::string &path, double seconds) { MakeTone(path, seconds); }
  // A source the real tool fails on: flac removes its output when the stream breaks off.
  static std::string MakeDamaged(const TempDir &dir) {
    MakeTone(dir.file("whole.flac"), 5);
    WriteTextFile(dir.file("cut.flac"), ReadTextFile(dir.file("whole.flac")).substr(0, 3000));
    return dir.file("cut.flac");
  }
};

struct Mp3Kind {
  using Source = TMp3;
  static constexpr const char *Name = "Mp3";
  static constexpr const char *Ext = ".mp3";
  static constexpr TSourceKind Kind = TSourceKind::Mp3;
  static constexpr const char *Tool = "lame.exe";
  static Names Own() { return {"x.mp3", "x.MP3", "/a.b/c.Mp3"}; }
  static Names Foreign() { return {"x.mp2", "x.mp3.part", "mp3"}; }
  static constexpr const char *Awkward = "a b.mp3";
  static constexpr const char *Row = "Frame#  1/4  128 kbps";
  static constexpr int Figure = 25;
  static constexpr int OutputArg = 3;
  static Args Expected(const std::string &source, const std::string &wav) {
    return {"--decode", source, wav};
  }
  static constexpr double DurationSlack = 1; // lame's padding
  static constexpr bool Lossless = false;
  static constexpr bool RowsEveryStep = true; // a row every few frames
  static void MakeReal(const std::string &path, double seconds) { MakeTone(path, seconds); }
  static std::string MakeDamaged(const TempDir &dir) {
    WriteTextFile(dir.file("words.mp3"),
                  "These are words, not audio frames.\n" + std::string(200, 'x'));
    return dir.file("words.mp3");
  }
};

struct ApeKind {
  using Source = TApe;
  static constexpr const char *Name = "Ape";
  static constexpr const char *Ext = ".ape";
  static constexpr TSourceKind Kind = TSourceKind::Ape;
  static constexpr const char *Tool = "mac.exe";
  static Names Own() { return {"A.APE", "b.Ape", "c.ape", "/x.y/z.ape"}; }
  static Names Foreign() { return {"d.ape.wav", "ape", "/music.ape/file"}; }
  static constexpr const char *Awkward = "say \"hi\".ape";
  static constexpr const char *Row = "Progress: 10.0% (0.1 of 1.0 seconds)";
  static constexpr int Figure = 10;
  static constexpr int OutputArg = 2;
  static Args Expected(const std::string &source, const std::string &wav) {
    return {source, wav, "-d"};
  }
  static constexpr double DurationSlack = 0;
  static constexpr bool Lossless = true;
  static constexpr bool RowsEveryStep = true; // a row every tenth of a percent
  // With a tag behind the audio, as APE files carry them.
  static void MakeReal(const std::string &path, double seconds) {
    MakeTone(path, seconds);
    WriteTextFile(path, ReadTextFile(path) + ApeTag({{"Title", "T"}}));
  }
  static std::string MakeDamaged(const TempDir &dir) {
    WriteTextFile(dir.file("words.ape"), "Words, not audio.\n" + std::string(200, 'x'));
    return dir.file("words.ape");
  }
};

template <class K>
class DecoderKind : public ::testing::Test {
protected:
  using Source = typename K::Source;

  // A scripted decoder that records its arguments, shows the kind's progress row and
  // writes a file of the given size as the WAV file.
  void FakeDecoder(std::size_t wavBytes) {
    WriteTextFile(dir_.file("made.wav"), std::string(wavBytes, 'w'));
    MakeFakeTool(dir_.path(), K::Tool,
                 "args0 " + dir_.file("args") + "\nprint " + K::Row + "\ncopy-arg " +
                     std::to_string(K::OutputArg) + " " + dir_.file("made.wav") + "\n");
  }
  // A source file of the kind that only the scripted tools read.
  std::string Placeholder(const std::string &name) {
    WriteTextFile(dir_.file(name), std::string(100, 's'));
    return dir_.file(name);
  }
  static bool Has(const std::vector<int> &values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
  }

  TempDir dir_;
  ToolEnv tools_{dir_.path()};
};

struct KindNames {
  template <class K>
  static std::string GetName(int) {
    return K::Name;
  }
};

using Kinds = ::testing::Types<FlacKind, Mp3Kind, ApeKind>;
TYPED_TEST_SUITE(DecoderKind, Kinds, KindNames);

TYPED_TEST(DecoderKind, OwnFilesByExtension) {
  typename TypeParam::Source source{this->tools_};
  EXPECT_EQ(source.Kind, TypeParam::Kind);
  for (const char *name : TypeParam::Own())
    EXPECT_TRUE(source.IsOwnFile(name)) << name;
  for (const char *name : TypeParam::Foreign())
    EXPECT_FALSE(source.IsOwnFile(name)) << name;
}

TYPED_TEST(DecoderKind, ProgressHandlerPassesAbortOn) {
  typename TypeParam::Source source{this->tools_};
  source.Abort = true;
  Feed(source, {});
  EXPECT_TRUE(source.Cons.Abort);
  source.Abort = false;
  Feed(source, {});
  EXPECT_FALSE(source.Cons.Abort);
}

TYPED_TEST(DecoderKind, MissingToolDoesNothingElse) {
  typename TypeParam::Source source{this->tools_};
  source.SetSourceFile(QString::fromStdString(this->Placeholder(TypeParam::Awkward)));
  ProgressLog log;
  log.Attach(source);
  EXPECT_FALSE(source.Decode()) << "no " << TypeParam::Tool << " yet";
  EXPECT_TRUE(log.Values.empty());
  EXPECT_FALSE(source.HasError);
  EXPECT_TRUE(source.Errors.isEmpty());
  source.DeleteTempWav();
}

TYPED_TEST(DecoderKind, ArgumentsProgressAndAUsableFile) {
  this->FakeDecoder(44); // a bare header is already a usable file
  const std::string file = this->Placeholder(TypeParam::Awkward);
  typename TypeParam::Source source{this->tools_};
  source.SetSourceFile(QString::fromStdString(file));
  ProgressLog log;
  log.Attach(source);
  EXPECT_TRUE(source.Decode());
  EXPECT_EQ(ReadFakeArgs(this->dir_.file("args")),
            TypeParam::Expected(file, source.TempWavName.toStdString()));
  ASSERT_FALSE(log.Values.empty());
  EXPECT_EQ(log.Values.front(), 0);
  EXPECT_TRUE(this->Has(log.Values, TypeParam::Figure)) << ::testing::PrintToString(log.Values);
  EXPECT_EQ(log.Values.back(), 100);
  EXPECT_FALSE(source.HasError);
  source.DeleteTempWav();
}

TYPED_TEST(DecoderKind, ATooShortFileIsAnError) {
  this->FakeDecoder(10);
  typename TypeParam::Source source{this->tools_};
  source.SetSourceFile(QString::fromStdString(this->Placeholder(TypeParam::Awkward)));
  source.Decode();
  EXPECT_TRUE(source.HasError);
  EXPECT_EQ(source.Errors, source.Cons.Lines);
  EXPECT_TRUE(source.Errors.join(u'\n').contains(QString::fromUtf8(TypeParam::Row)));
  EXPECT_EQ(source.Percent, TypeParam::Figure);
  source.DeleteTempWav();
}

TYPED_TEST(DecoderKind, AnAbortOnTheSourceStopsTheTool) {
  MakeFakeTool(this->dir_.path(), TypeParam::Tool,
               std::string("print ") + TypeParam::Row + "\nsleep 200000\n");
  typename TypeParam::Source source{this->tools_};
  source.SetSourceFile(QString::fromStdString(this->Placeholder(TypeParam::Awkward)));
  // As the job does: its abort flag reaches the source through the progress event.
  source.OnProgress = [&source](TObject *) {
    if (source.Percent == TypeParam::Figure)
      source.Abort = true;
  };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(source.Decode());
  // Far below the tool's own end, and far above any machine's reaction to the abort.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_TRUE(source.HasError);
  source.DeleteTempWav();
}

// The real tools, in the build's program folder, on a source of this length (jmac is slow to
// compress one).
constexpr double RealSeconds = 60;

template <class K>
class RealDecoderKind : public DecoderKind<K> {
protected:
  void SetUp() override {
    if (!QFile::exists(QString::fromStdString(BuiltProgram(K::Tool))))
      GTEST_SKIP() << K::Tool << " missing in " VORLIX_BIN_DIR;
  }
  ToolEnv real_{VORLIX_BIN_DIR};
};

TYPED_TEST_SUITE(RealDecoderKind, Kinds, KindNames);

TYPED_TEST(RealDecoderKind, DecodesWithRisingProgress) {
  const std::string path = this->dir_.file(std::string("long") + TypeParam::Ext);
  TypeParam::MakeReal(path, RealSeconds);
  typename TypeParam::Source source{this->real_};
  source.SetSourceFile(QString::fromStdString(path));
  ProgressLog log;
  log.Attach(source);
  EXPECT_TRUE(source.Decode());
  EXPECT_FALSE(source.HasError) << source.Errors.join(u'\n').toStdString();
  EXPECT_EQ(source.Percent, 100);
  ExpectRisingProgress(log);
  EXPECT_EQ(source.SampleRate, 44100u);
  EXPECT_NEAR(source.GetDuration(), RealSeconds, TypeParam::DurationSlack);
  if (TypeParam::Lossless) {
    TWavInfo info;
    info.SetFileName(source.TempWavName);
    EXPECT_EQ(info.GetAudioBytes(), std::int64_t(RealSeconds * 44100 * 4));
    EXPECT_EQ(info.GetMissingBytes(), 0);
  }
  source.DeleteTempWav();
  EXPECT_FALSE(QFile::exists(source.TempWavName));
}

// Every row the real tool writes, read in turn as the screen would show it: rising figures, some
// of them on the way. Through the runner only the rows on the screen at a poll are read.
TYPED_TEST(RealDecoderKind, ItsOwnRowsGiveRisingFiguresOnTheWay) {
  if (!TypeParam::RowsEveryStep)
    GTEST_SKIP() << TypeParam::Tool << " writes its figure by the clock, not at every step";
  const std::string path = this->dir_.file(std::string("short") + TypeParam::Ext);
  TypeParam::MakeReal(path, 10);
  std::vector<std::string> argv = TypeParam::Expected(path, this->dir_.file("out.wav"));
  argv.insert(argv.begin(), BuiltProgram(TypeParam::Tool));
  const ProgramResult run = RunProgram(argv);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  typename TypeParam::Source source{this->real_};
  ProgressLog log;
  log.Attach(source);
  for (const QString &row :
       QString::fromStdString(run.Output).split(QRegularExpression(QStringLiteral("[\\r\\n]"))))
    Feed(source, {row});
  const auto between = std::count_if(log.Values.begin(), log.Values.end(),
                                     [](int value) { return value > 0 && value < 100; });
  EXPECT_GE(between, 2) << ::testing::PrintToString(log.Values);
  EXPECT_TRUE(std::is_sorted(log.Values.begin(), log.Values.end()))
      << ::testing::PrintToString(log.Values);
}

TYPED_TEST(RealDecoderKind, DamagedFileSetsHasErrorWithTheToolsRows) {
  const std::string file = TypeParam::MakeDamaged(this->dir_);
  typename TypeParam::Source source{this->real_};
  source.SetSourceFile(QString::fromStdString(file));
  ASSERT_TRUE(source.CheckSource());
  source.Decode();
  ASSERT_TRUE(source.HasError);
  EXPECT_EQ(source.Errors, source.Cons.Lines);
  const std::string name = file.substr(file.rfind('/') + 1);
  EXPECT_TRUE(source.Errors.join(u'\n').contains(QString::fromStdString(name)))
      << source.Errors.join(u'\n').toStdString();
  EXPECT_NE(source.Percent, 100);
  source.DeleteTempWav();
}

} // namespace
