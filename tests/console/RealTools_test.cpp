// The runner driving Debian's real flac, metaflac and lame, on files made here: the rows
// their callers parse must come through the terminal as the tools print them.
#include "console/Cons.h"

#include "platform/CommandLine.h"
#include "platform/Text.h"

#include "RunProgram.h"
#include "TempDir.h"
#include "Tone.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>

namespace {

QString Quoted(const std::string &text) { return AnsiToUnicode(QuoteArgument(text)); }

class RealToolsTest : public testing::Test {
protected:
  // A sine tone of the given length, as WAV or FLAC by the name's extension.
  std::string MakeTone(const std::string &name, int seconds) {
    const std::string file = dir_.file(name);
    ::MakeTone(file, seconds);
    return file;
  }
  // Runs the command line and gathers every row seen on any poll.
  QStringList RunCollecting(const QString &commandLine) {
    QStringList seen;
    cons_.OnRead = [&](TObject *) { seen += cons_.Lines; };
    EXPECT_TRUE(cons_.Run("Converting to WAV...", commandLine, false, "0"));
    cons_.OnRead = nullptr;
    return seen;
  }

  TempDir dir_;
  TEnvironment env_;
  TCons cons_{env_};
};

// flac writes its figure by the time it has worked, a few times a second, so how many rows
// a decoding shows depends on the machine; how such a row shows is ConsTest's
// ARowRewrittenWithBackspacesShowsAsOneRow. Here: flac's last row and a whole file.
TEST_F(RealToolsTest, FlacDecodeEndsWithItsDoneRow) {
  const std::string flac = MakeTone("in put; `x` \"take\" $1.flac", 60);
  const std::string out = dir_.file("out put.wav");
  ASSERT_TRUE(
      cons_.Run("Converting to WAV...",
                Quoted(BuiltProgram("flac.exe")) + " -d -f -o " + Quoted(out) + " " + Quoted(flac),
                false, "0"));
  EXPECT_TRUE(cons_.Lines.last().endsWith(": done")) << cons_.Lines.join('\n').toStdString();
  EXPECT_EQ(std::filesystem::file_size(out), 44u + 60 * 44100 * 4);
}

TEST_F(RealToolsTest, LameDecodeShowsFrameRows) {
  const std::string wav = MakeTone("Tone – take.wav", 120);
  const std::string mp3 = dir_.file("Ünïcode 'song'.mp3");
  const ProgramResult encoded = RunProgram({"lame", "--quiet", "-b", "128", wav, mp3});
  ASSERT_EQ(encoded.ExitCode, 0) << encoded.Output;
  const std::string out = dir_.file("decoded.wav");

  const QStringList seen = RunCollecting(Quoted(BuiltProgram("lame.exe")) + " --decode " +
                                         Quoted(mp3) + " " + Quoted(out));
  const QRegularExpression frame("^Frame#\\s+\\d+/\\d+");
  EXPECT_FALSE(seen.filter(frame).isEmpty()) << seen.join('\n').toStdString();
  EXPECT_FALSE(cons_.Lines.filter(frame).isEmpty()) << cons_.Lines.join('\n').toStdString();
}

TEST_F(RealToolsTest, MetaflacShowsTagRows) {
  const std::string flac = MakeTone("tagged.flac", 1);
  const ProgramResult tagged =
      RunProgram({"metaflac", "--set-tag=TITLE=My \"Song\" $HOME", "--set-tag=ARTIST=Ärtist",
                  "--set-tag=TRACKNUMBER=7", flac});
  ASSERT_EQ(tagged.ExitCode, 0) << tagged.Output;

  ASSERT_TRUE(cons_.Run("t",
                        Quoted(BuiltProgram("metaflac.exe")) +
                            " --show-tag=TITLE --show-tag=ARTIST --show-tag=TRACKNUMBER " +
                            Quoted(flac),
                        false, "0"));
  EXPECT_EQ(cons_.Lines, QStringList({"TITLE=My \"Song\" $HOME", QString::fromUtf8("ARTIST=Ärtist"),
                                      "TRACKNUMBER=7"}));
}

} // namespace
