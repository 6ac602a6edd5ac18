// The encoder's inputs as a job hands them over while it still decodes: each waited for
// (-wait) until it is renamed into place or a sign says it will not come, and each temporary
// input removed once encoded (-remove).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "CaseName.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "ToolTesting.h"

namespace {

const std::string Encoder = BuiltProgram("neroAacEnc.exe");

// Whether process `pid` watches a folder: the encoder waiting for an input.
bool Watching(pid_t pid) {
  std::error_code error;
  for (const auto &fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code gone;
    if (std::filesystem::read_symlink(fd.path(), gone).string() == "anon_inode:inotify")
      return true;
  }
  return false;
}

bool Exists(const std::string &path) { return std::filesystem::exists(path); }

struct HandOverCase {
  const char *Name;
  std::vector<std::string> Options;
  // The first input is removed before the second comes: a serial encode is done with it.
  bool FirstGoneWhileWaiting;
};

class ToolEncoderHandOver : public testing::TestWithParam<HandOverCase> {};

// The second input comes only once the encoder waits for it; the output is packet for
// packet the one made of the same files all there at the start, and no input is left.
TEST_P(ToolEncoderHandOver, TakesLateInputsAsTheyComeAndRemovesThem) {
  const HandOverCase &c = GetParam();
  TempDir dir;
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
  MakeWav(a, 44100, 2, 3 * 44100 + 17);
  MakeWav(b, 44100, 2, 2 * 44100 + 5);
  std::filesystem::create_directory(dir.file("in"));
  const std::string inA = dir.file("in/a.wav"), inB = dir.file("in/b.wav");
  std::filesystem::copy_file(a, inA);
  std::filesystem::copy_file(b, dir.file("b.part"));

  std::vector<std::string> all = {Encoder};
  all.insert(all.end(), c.Options.begin(), c.Options.end());
  std::vector<std::string> late = all;
  all.insert(all.end(), {"-if", a, "-if", b, "-of", dir.file("all.m4a")});
  late.insert(late.end(),
              {"-wait", "-if", inA, "-remove", "-if", inB, "-remove", "-of", dir.file("late.m4a")});
  const ProgramResult whole = RunProgram(all);
  ASSERT_EQ(whole.ExitCode, 0) << whole.Output;

  bool firstGone = false;
  const ProgramResult r = ActWhen(
      late,
      [&](pid_t pid, const std::string &) {
        return Watching(pid) && (!c.FirstGoneWhileWaiting || !Exists(inA));
      },
      [&](pid_t) {
        firstGone = !Exists(inA);
        std::filesystem::rename(dir.file("b.part"), inB);
      },
      "the encoder waiting for its second input");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(firstGone, c.FirstGoneWhileWaiting);
  EXPECT_FALSE(Exists(inA));
  EXPECT_FALSE(Exists(inB));
  EXPECT_EQ(AudioPackets(dir.file("late.m4a")), AudioPackets(dir.file("all.m4a")));
  EXPECT_EQ(ChapterStartsSeconds(Probe(dir.file("late.m4a"))),
            ChapterStartsSeconds(Probe(dir.file("all.m4a"))));
  EXPECT_EQ(Decoded(dir.file("late.m4a")), Decoded(dir.file("all.m4a")));
}

INSTANTIATE_TEST_SUITE_P(
    Threads, ToolEncoderHandOver,
    testing::Values(HandOverCase{"Serial", {"-cbr", "128000", "-threads", "1"}, true},
                    HandOverCase{
                        "Segments", {"-cbr", "128000", "-threads", "3", "-segment", "1"}, false}),
    NamedRow());

// Inputs that come as signs that they will not, or come wrong: the encoder leaves them out,
// or stops with the message it gives for inputs all there at the start, and writes nothing.
struct LateCase {
  const char *Name;
  // What comes as the second of three inputs: a WAV of this rate and channels, or with
  // Rate 0 the sign that it will not come.
  int Rate;
  int Channels;
  const char *Message; // empty: encoded without it
};

class ToolEncoderLateInput : public testing::TestWithParam<LateCase> {};

TEST_P(ToolEncoderLateInput, IsLeftOutOrRefusedAsWhenItWasThere) {
  const LateCase &c = GetParam();
  TempDir dir;
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), x = dir.file("x.wav");
  MakeWav(a, 44100, 2, 44100);
  MakeWav(b, 44100, 2, 22050);
  if (c.Rate > 0)
    MakeWav(dir.file("part.wav"), c.Rate, c.Channels, 30000);
  const std::string out = dir.file("out.m4a");
  const ProgramResult r = ActWhen(
      {Encoder, "-cbr", "128000", "-threads", "1", "-wait", "-if", a, "-if", x, "-remove", "-if", b,
       "-of", out},
      [&](pid_t pid, const std::string &) { return Watching(pid); },
      [&](pid_t) {
        if (c.Rate > 0)
          std::filesystem::rename(dir.file("part.wav"), x);
        else
          WriteTextFile(x + ".skip", "");
      },
      "the encoder waiting for its second input");
  EXPECT_FALSE(Exists(x + ".skip"));
  if (*c.Message == '\0') {
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const QJsonObject probe = Probe(out);
    EXPECT_EQ(AudioDurationTs(probe), 44100 + 22050);
    EXPECT_EQ(ChapterTitles(probe), (std::vector<std::string>{"Chapter 1", "Chapter 2"}));
    return;
  }
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find(c.Message), std::string::npos) << r.Output;
  EXPECT_FALSE(Exists(out));
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.wav", "b.wav", "x.wav"}))
      << "nothing half written beside the inputs";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ToolEncoderLateInput,
    testing::Values(LateCase{"Skipped", 0, 0, ""},
                    LateCase{"OtherRate", 48000, 2, "is 48000 Hz with 2 channels, but input 1"},
                    LateCase{"MoreChannelsThanTheFirst", 44100, 6,
                             "all inputs must share one sample rate and channel layout"}),
    NamedRow());

} // namespace
