// The source base's contract and the WAV source.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "FakeTool.h"
#include "RunProgram.h"
#include "ScopedEnv.h"
#include "SourceTesting.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WavFile.h"
#include "sources/Wav.h"

namespace {

// Each test gets a temporary folder of its own, so leaked files are seen and not shared.
class SourceTest : public ::testing::Test {
protected:
  // TMPDIR already names this folder, since the members are set up before SetUp runs; here the
  // folder itself is created.
  void SetUp() override {
    tmp_ = dir_.qfile("tmp");
    QDir().mkpath(tmp_);
  }
  // Has to stay in front of tmpdir_, whose initialiser asks it for a path. Members are built in
  // the order of their declaration and destroyed in reverse, so the folder object also outlives
  // the changed variable.
  TempDir dir_;
  QString tmp_;
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
  TEnvironment env_;
};

// A text of a single quote becomes four: the outer pair and the inner one doubled. Empty text
// still gives a pair of quotes, so it keeps its place on a command line, and a zero character ends
// the text.
TEST(QuoteParam, QuotesAndDoublesInnerQuotes) {
  const struct {
    QString In, Out;
  } cases[] = {
      {QStringLiteral("My \"Best\" Song"), QStringLiteral("\"My \"\"Best\"\" Song\"")},
      {QString(), QStringLiteral("\"\"")},
      {QStringLiteral("\""), QStringLiteral("\"\"\"\"")},
      {QStringLiteral("Café ÄÖ"), QStringLiteral("\"Café ÄÖ\"")},
      {QStringLiteral("cut") + QChar(u'\0') + QStringLiteral("here"), QStringLiteral("\"cut\"")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TBase::QuoteParam(c.In), c.Out) << c.In.toStdString();
}

// Decoding stops at the first broken sequence and keeps what came before it; nothing is replaced
// or skipped. The byte F8 cannot start a sequence, so "x" is all that remains of that case.
TEST(DecodeUtf8, FollowsTheSequenceRules) {
  const struct {
    QByteArray In;
    QString Out;
  } cases[] = {
      {QByteArray("\x43\x61\x66\xC3\xA9"), QStringLiteral("Café")},
      {QByteArray("\x41\x42\xC3\x28"), QStringLiteral("AB")}, // bad follow byte ends it
      {QByteArray("\x41\xE2\x82"), QStringLiteral("A")},      // ends inside a sequence
      {QByteArray("\xE2\x82\xAC!"), QStringLiteral("€!")},
      {QByteArray("\xF0\x9F\x8E\xB5"), QString::fromUtf8("\xF0\x9F\x8E\xB5")}, // beyond 16 bits
      {QByteArray("x\xF8\x80"), QStringLiteral("x")},
      {QByteArray(), QString()},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TBase::DecodeUtf8(c.In), c.Out) << c.In.toHex().toStdString();
}

// Two sources must get different files in one shared folder. The files exist at once and are
// empty, which reserves their names before a decoder writes to them.
TEST_F(SourceTest, MakeTempNameGivesTwoDistinctEmptyFiles) {
  TBase a{env_}, b{env_};
  a.MakeTempName();
  b.MakeTempName();
  ASSERT_FALSE(a.TempWavName.isEmpty());
  EXPECT_NE(a.TempWavName, b.TempWavName);
  for (const TBase *s : {&a, &b}) {
    const QFileInfo info(s->TempWavName);
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("~ÑQ"))) << info.fileName().toStdString();
    // In a folder of the run's own inside the temporary folder, which only the user may enter.
    const QFileInfo folder(info.absolutePath());
    EXPECT_EQ(QDir(folder.absolutePath()), QDir(tmp_));
    EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("~ÑQ")));
    // The mask covers the owner, user, group and other bits, so the comparison fails if group or
    // others have any right. The folder needs the execute right to be entered; the file below must
    // not have it.
    EXPECT_EQ(folder.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadUser |
                                                 QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(info.permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  }
  EXPECT_EQ(QFileInfo(a.TempWavName).absolutePath(), QFileInfo(b.TempWavName).absolutePath())
      << "one folder for the run";
  a.DeleteTempWav();
  b.DeleteTempWav();
  EXPECT_TRUE(TempWavs(tmp_.toStdString()).empty());

  TBase aborted{env_};
  // With Abort set beforehand, no name is given out and no file appears on disk.
  aborted.Abort = true;
  aborted.MakeTempName();
  EXPECT_TRUE(aborted.TempWavName.isEmpty());
  EXPECT_TRUE(TempWavs(tmp_.toStdString()).empty());
}

// A WAV file needs no decoding, so Decode hands out the source file itself as TempWavName.
// DeleteTempWav must therefore tell this name from a real temporary file, or it would delete the
// user's music.
TEST_F(SourceTest, WavSourceUsesItsOwnFileAndNeverDeletesIt) {
  const std::string path = WriteSilentWav(dir_.file("My Song.WAV"), 2, 22050);
  const QString name = QString::fromStdString(path);
  TWav wav{env_};
  EXPECT_EQ(wav.Kind, TSourceKind::Wav);
  EXPECT_TRUE(wav.IsOwnFile(name));
  // Only the last extension counts, in any letter case: neither a .wav further inside the name nor
  // one on a folder makes the file a WAV source.
  EXPECT_FALSE(wav.IsOwnFile(QStringLiteral("/x/y.wav.flac")));
  EXPECT_FALSE(wav.IsOwnFile(QStringLiteral("/x.wav/y")));
  wav.SetSourceFile(name);
  ASSERT_EQ(wav.FileName, name);
  wav.SetSourceFile(dir_.qfile("other.wav")); // set once only
  EXPECT_EQ(wav.FileName, name);
  EXPECT_TRUE(wav.CheckSource());
  EXPECT_EQ(wav.SampleRate, 22050u);

  // Decode has nothing to run here, so it succeeds without raising a progress event and Percent
  // stays at 0.
  int events = 0;
  wav.OnProgress = [&](TObject *) { ++events; };
  EXPECT_TRUE(wav.Decode());
  EXPECT_EQ(wav.TempWavName, name);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(wav.Percent, 0);
  EXPECT_EQ(wav.GetDuration(), 2);
  EXPECT_TRUE(wav.CheckDecoded());
  wav.DeleteTempWav();
  EXPECT_TRUE(QFileInfo::exists(name));
  EXPECT_TRUE(TempWavs(tmp_.toStdString()).empty());
}

// Wave64 and RF64 are WAV sources under either name: the content decides.
TEST_F(SourceTest, WavSourceTakesEveryFormOfWavByContent) {
  // The source for the files below: 2 seconds at 48000 Hz, the two figures read back from each of
  // them.
  MustRun({"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", dir_.file("tone.wav"), "synth", "2",
           "sine", "440"});
  // Wave64, RF64 and plain WAV appear under extensions that do not always fit, such as Wave64 in a
  // .wav and RF64 in a .W64. "OUT" holds the place of the target path.
  const struct {
    const char *Name;
    std::vector<std::string> Argv; // makes the file from tone.wav
  } files[] = {
      {"sox.w64", {"sox", dir_.file("tone.wav"), "-t", "w64", "OUT"}},
      {"sox-w64.wav", {"sox", dir_.file("tone.wav"), "-t", "w64", "OUT"}},
      {"ffmpeg-rf64.WAV",
       {"ffmpeg", "-v", "error", "-i", dir_.file("tone.wav"), "-rf64", "always", "-c:a", "copy",
        "-f", "wav", "OUT"}},
      {"ffmpeg-rf64.W64",
       {"ffmpeg", "-v", "error", "-i", dir_.file("tone.wav"), "-rf64", "always", "-c:a", "copy",
        "-f", "wav", "OUT"}},
      {"plain.w64", {"cp", dir_.file("tone.wav"), "OUT"}},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.Name);
    std::vector<std::string> argv = f.Argv;
    // Done on a copy, since the table is const; the path is known only from the case's name.
    std::replace(argv.begin(), argv.end(), std::string("OUT"), dir_.file(f.Name));
    MustRun(argv);
    const QString name = dir_.qfile(QString::fromLatin1(f.Name));
    TWav wav{env_};
    EXPECT_TRUE(wav.IsOwnFile(name));
    wav.SetSourceFile(name);
    ASSERT_EQ(wav.FileName, name);
    EXPECT_TRUE(wav.CheckSource());
    EXPECT_EQ(wav.SampleRate, 48000u);
    EXPECT_TRUE(wav.Decode());
    EXPECT_EQ(wav.GetDuration(), 2);
  }
  TWav wav{env_};
  EXPECT_FALSE(wav.IsOwnFile(QStringLiteral("/x/y.w64.flac")));
  EXPECT_FALSE(wav.IsOwnFile(QStringLiteral("/x/y.w6")));
}

TEST_F(SourceTest, WavTitleFromFileNameOnlyWhenAsked) {
  const QString name = QString::fromStdString(WriteSilentWav(dir_.file("Say \"Hi\".wav"), 1));
  TWav titled{env_};
  titled.UseFileNameAsTitle = true;
  titled.SetSourceFile(name);
  titled.ReadTags();
  // Unlike an APE source, which gives seven entries, a WAV source has the title as its single
  // entry. The quotes in the name arrive unchanged, without the doubling of QuoteParam.
  EXPECT_EQ(titled.Tags.Entries, (std::vector<TTag>{{"Title", "Say \"Hi\""}}));
  EXPECT_EQ(titled.Title, QStringLiteral("Say \"Hi\""));
  EXPECT_EQ(titled.TagValues[0], titled.Title);
  EXPECT_FALSE(titled.TagsFound);

  TWav plain{env_};
  plain.SetSourceFile(name);
  plain.ReadTags();
  EXPECT_TRUE(plain.Tags.Entries.empty());
  EXPECT_TRUE(plain.Title.isEmpty());
}

TEST_F(SourceTest, RefusedSourceFiles) {
  // 43 bytes, one short of the 44 a plain WAV header takes. The next file is long enough but does
  // not begin as a WAV file, and the third has good content under an extension that is not the
  // source's own.
  WriteTextFile(dir_.file("short.wav"), WavHeaderBytes({}).substr(0, 43));
  WriteTextFile(dir_.file("notriff.wav"), std::string(100, 'x'));
  WriteSilentWav(dir_.file("good.mp3"), 1); // a WAV file under another kind's extension
  for (const char *name : {"missing.wav", "short.wav", "notriff.wav", "good.mp3"}) {
    TWav wav{env_};
    wav.SetSourceFile(dir_.qfile(QString::fromLatin1(name)));
    EXPECT_FALSE(wav.CheckSource()) << name;
  }
}

// A decoding kind built on the base's shared steps, with a scripted tool.
class TScripted : public TBase {
public:
  explicit TScripted(const TEnvironment &Env) : TBase(Env) { Kind = TSourceKind::Ape; }
  bool IsOwnFile(const QString &Name) override { return LowerExt(Name) == QStringLiteral(".src"); }
  // The temporary name has to be made first because it goes into the command line. The tool gets
  // the source as its first argument and the target as its second, the one that "copy-arg 2" in
  // the scripts writes to.
  bool StartDecode() override {
    MakeTempName();
    const QString tool = ToolPath(QStringLiteral("Decoder.exe"));
    const QString line =
        QuoteParam(tool) + u' ' + QuoteParam(FileName) + u' ' + QuoteParam(TempWavName);
    return StartDecoder(tool, line, [this](TObject *) { Parse(); });
  }
  // Goes through the gathered rows again on each call. For "at 40%" the sign is chopped off and
  // the part behind the last blank, 40, is reported. The highest figure starts over at -1 each
  // time, so a later poll may report the same row again.
  void Parse() {
    // Passed on at each poll, so that an Abort set on the source while the tool runs reaches the
    // console.
    Cons.Abort = Abort;
    int highest = -1;
    for (const QString &row : std::as_const(Cons.Lines))
      if (row.endsWith(u'%'))
        ReportPercent(row.chopped(1).section(u' ', -1).toInt(), highest);
  }
};

// Covers three outcomes of Decode: the tool writes a WAV file, it runs but writes nothing, or it
// does not exist. A true result means that the tool ran, not that it succeeded; whether it failed
// is told by HasError. A missing tool gives false without an error.
TEST_F(SourceTest, DecoderContract) {
  const std::string bin = dir_.file("bin");
  QDir().mkpath(QString::fromStdString(bin));
  env_.ToolFolder = QString::fromStdString(bin);
  const std::string wav = WriteSilentWav(dir_.file("payload.wav"), 3);
  WriteTextFile(dir_.file("in.src"), std::string(200, 's'));
  const std::string reported = dir_.file("reported");

  struct Case {
    const char *Name;
    std::string Script; // empty: no tool at all
    bool Result, HasError;
    std::vector<int> Percents; // the first, any in between (each poll may repeat), the last
  };
  const Case cases[] = {
      // Its figure stays on the screen until the source has reported it.
      {"writes",
       "print at 40%\nawait " + reported + " 40\ncopy-arg 2 " + wav + "\n",
       true,
       false,
       {0, 40, 100}},
      {"writesNothing",
       "print cannot read the input\nprint second line\nexit 1\n",
       true,
       true,
       {0, 0}},
      {"missing", "", false, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Takes away the tool of the case before, or the "missing" case would still find one.
    std::filesystem::remove(bin + "/decoder.exe");
    if (!c.Script.empty())
      MakeFakeTool(bin, "decoder.exe", c.Script); // found regardless of letter case
    TScripted src{env_};
    src.SetSourceFile(dir_.qfile("in.src"));
    ASSERT_TRUE(src.CheckSource());
    std::vector<int> seen;
    // Each reported figure is also written to a file, which the first script waits for before it
    // goes on. Without this its await would not see the 40.
    src.OnProgress = [&](TObject *s) {
      seen.push_back(static_cast<TBase *>(s)->Percent);
      WriteTextFile(reported, std::to_string(seen.back()) + "\n");
    };
    EXPECT_EQ(src.Decode(), c.Result);
    EXPECT_EQ(src.HasError, c.HasError);
    if (c.Percents.empty()) {
      EXPECT_TRUE(seen.empty());
    } else {
      // The first and last figures are exact, but in between the listed ones need only occur
      // somewhere, since the number of polls depends on timing.
      ASSERT_GE(seen.size(), 2u);
      EXPECT_EQ(seen.front(), c.Percents.front());
      EXPECT_EQ(seen.back(), c.Percents.back());
      for (int p : c.Percents)
        EXPECT_NE(std::find(seen.begin(), seen.end(), p), seen.end()) << p;
    }
    if (c.HasError) {
      // Both printed rows must be kept, not just the first or the last, as the tool's output is
      // the explanation of the failure.
      EXPECT_TRUE(src.Errors.contains(QStringLiteral("cannot read the input")));
      EXPECT_TRUE(src.Errors.contains(QStringLiteral("second line")));
    }
    if (c.Result && !c.HasError) {
      EXPECT_EQ(src.GetDuration(), 3);
    }
    // Called after failures too: the name was reserved before the tool started, so an empty file
    // could otherwise stay behind.
    src.DeleteTempWav();
    EXPECT_TRUE(TempWavs(tmp_.toStdString()).empty());
    std::filesystem::remove(bin + "/decoder.exe.script");
  }
}

} // namespace
