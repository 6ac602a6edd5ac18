// The source base's contract and the WAV source.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "FakeTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "WavFile.h"
#include "sources/Wav.h"

namespace {

// Each test gets a temporary folder of its own, so leaked files are seen and not shared.
class SourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    tmp = dir.qfile("tmp");
    QDir().mkpath(tmp);
  }
  TempDir dir;
  QString tmp;
  ScopedEnv tmpdir{"TMPDIR", dir.file("tmp")};
  TEnvironment env;
};

TEST(QuoteParam, QuotesAndDoublesInnerQuotes) {
  const struct {
    QString in, out;
  } cases[] = {
      {QStringLiteral("My \"Best\" Song"), QStringLiteral("\"My \"\"Best\"\" Song\"")},
      {QString(), QStringLiteral("\"\"")},
      {QStringLiteral("\""), QStringLiteral("\"\"\"\"")},
      {QStringLiteral("Café ÄÖ"), QStringLiteral("\"Café ÄÖ\"")},
      {QStringLiteral("cut") + QChar(u'\0') + QStringLiteral("here"), QStringLiteral("\"cut\"")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TBase::QuoteParam(c.in), c.out) << c.in.toStdString();
}

TEST(DecodeUtf8, FollowsTheSequenceRules) {
  const struct {
    QByteArray in;
    QString out;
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
    EXPECT_EQ(TBase::DecodeUtf8(c.in), c.out) << c.in.toHex().toStdString();
}

TEST_F(SourceTest, MakeTempNameGivesTwoDistinctEmptyFiles) {
  TBase a{env}, b{env};
  a.MakeTempName();
  b.MakeTempName();
  ASSERT_FALSE(a.TempWavName.isEmpty());
  EXPECT_NE(a.TempWavName, b.TempWavName);
  for (const TBase *s : {&a, &b}) {
    const QFileInfo info(s->TempWavName);
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("~ÑQ"))) << info.fileName().toStdString();
    EXPECT_EQ(QDir(info.absolutePath()), QDir(tmp));
  }
  a.DeleteTempWav();
  b.DeleteTempWav();
  EXPECT_TRUE(TempWavs(tmp.toStdString()).empty());

  TBase aborted{env};
  aborted.Abort = true;
  aborted.MakeTempName();
  EXPECT_TRUE(aborted.TempWavName.isEmpty());
  EXPECT_TRUE(TempWavs(tmp.toStdString()).empty());
}

TEST_F(SourceTest, WavSourceUsesItsOwnFileAndNeverDeletesIt) {
  const std::string path = WriteSilentWav(dir.file("My Song.WAV"), 2, 22050);
  const QString name = QString::fromStdString(path);
  TWav wav{env};
  EXPECT_EQ(wav.Kind, 4);
  EXPECT_TRUE(wav.IsOwnFile(name));
  EXPECT_FALSE(wav.IsOwnFile(QStringLiteral("/x/y.wav.flac")));
  EXPECT_FALSE(wav.IsOwnFile(QStringLiteral("/x.wav/y")));
  wav.SetSourceFile(name);
  ASSERT_EQ(wav.FileName, name);
  wav.SetSourceFile(dir.qfile("other.wav")); // set once only
  EXPECT_EQ(wav.FileName, name);
  EXPECT_TRUE(wav.CheckSource());
  EXPECT_EQ(wav.SampleRate, 22050u);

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
  EXPECT_TRUE(TempWavs(tmp.toStdString()).empty());
}

TEST_F(SourceTest, WavTitleFromFileNameOnlyWhenAsked) {
  const QString name = QString::fromStdString(WriteSilentWav(dir.file("Say \"Hi\".wav"), 1));
  TWav titled{env};
  titled.UseFileNameAsTitle = true;
  titled.SetSourceFile(name);
  titled.ReadTags();
  EXPECT_EQ(titled.MetaParams, QStringList{QStringLiteral("-meta:Title=\"Say \"\"Hi\"\"\"")});
  EXPECT_EQ(titled.Title, QStringLiteral("Say \"Hi\""));
  EXPECT_EQ(titled.TagValues[0], titled.Title);
  EXPECT_FALSE(titled.TagsFound);

  TWav plain{env};
  plain.SetSourceFile(name);
  plain.ReadTags();
  EXPECT_TRUE(plain.MetaParams.isEmpty());
  EXPECT_TRUE(plain.Title.isEmpty());
}

TEST_F(SourceTest, RefusedSourceFiles) {
  WriteTextFile(dir.file("short.wav"), WavHeaderBytes({}).substr(0, 43));
  WriteTextFile(dir.file("notriff.wav"), std::string(100, 'x'));
  WriteSilentWav(dir.file("good.mp3"), 1); // a WAV file under another kind's extension
  for (const char *name : {"missing.wav", "short.wav", "notriff.wav", "good.mp3"}) {
    TWav wav{env};
    wav.SetSourceFile(dir.qfile(QString::fromLatin1(name)));
    EXPECT_FALSE(wav.CheckSource()) << name;
  }
}

// A decoding kind built on the base's shared steps, with a scripted tool.
class TScripted : public TBase {
public:
  explicit TScripted(const TEnvironment &Env) : TBase(Env) { Kind = 1; }
  bool IsOwnFile(const QString &Name) override { return LowerExt(Name) == QStringLiteral(".src"); }
  bool Decode() override {
    MakeTempName();
    const QString tool = ToolPath(QStringLiteral("Decoder.exe"));
    const QString line =
        QuoteParam(tool) + u' ' + QuoteParam(FileName) + u' ' + QuoteParam(TempWavName);
    return RunDecoder(tool, line, [this](TObject *) { Parse(); });
  }
  void Parse() {
    Cons.Abort = Abort;
    int highest = -1;
    for (const QString &row : std::as_const(Cons.Lines))
      if (row.endsWith(u'%'))
        ReportPercent(row.chopped(1).section(u' ', -1).toInt(), highest);
  }
};

TEST_F(SourceTest, DecoderContract) {
  const std::string bin = dir.file("bin");
  QDir().mkpath(QString::fromStdString(bin));
  env.ToolFolder = QString::fromStdString(bin);
  const std::string wav = WriteSilentWav(dir.file("payload.wav"), 3);
  WriteTextFile(dir.file("in.src"), std::string(200, 's'));

  struct Case {
    const char *name;
    std::string script; // empty: no tool at all
    bool result, hasError;
    std::vector<int> percents; // the first, any in between (each poll may repeat), the last
  };
  const Case cases[] = {
      {"writes", "print at 40%\nsleep 200\ncopy-arg 2 " + wav + "\n", true, false, {0, 40, 100}},
      {"writesNothing",
       "print cannot read the input\nprint second line\nexit 1\n",
       true,
       true,
       {0, 0}},
      {"missing", "", false, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(bin + "/decoder.exe");
    if (!c.script.empty())
      MakeFakeTool(bin, "decoder.exe", c.script); // found regardless of letter case
    TScripted src{env};
    src.SetSourceFile(dir.qfile("in.src"));
    ASSERT_TRUE(src.CheckSource());
    std::vector<int> seen;
    src.OnProgress = [&](TObject *s) { seen.push_back(static_cast<TBase *>(s)->Percent); };
    EXPECT_EQ(src.Decode(), c.result);
    EXPECT_EQ(src.HasError, c.hasError);
    if (c.percents.empty()) {
      EXPECT_TRUE(seen.empty());
    } else {
      ASSERT_GE(seen.size(), 2u);
      EXPECT_EQ(seen.front(), c.percents.front());
      EXPECT_EQ(seen.back(), c.percents.back());
      for (int p : c.percents)
        EXPECT_NE(std::find(seen.begin(), seen.end(), p), seen.end()) << p;
    }
    if (c.hasError) {
      EXPECT_TRUE(src.Errors.contains(QStringLiteral("cannot read the input")));
      EXPECT_TRUE(src.Errors.contains(QStringLiteral("second line")));
    }
    if (c.result && !c.hasError) {
      EXPECT_EQ(src.GetDuration(), 3);
    }
    src.DeleteTempWav();
    EXPECT_TRUE(TempWavs(tmp.toStdString()).empty());
    std::filesystem::remove(bin + "/decoder.exe.script");
  }
}

} // namespace
