// The files around a run go wrong: a temporary folder that can't be written, a file system
// that fills up, a source that disappears before its turn. Real vorlix-cli, real tools.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

#include "FaultTesting.h"
#include "TempDir.h"
#include "ToolTrap.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A small tmpfs on a folder for the length of a test; the test is skipped where mounting
// is not allowed (no root, no CAP_SYS_ADMIN).
class TmpfsMount {
public:
  TmpfsMount(const std::string &folder, const std::string &options, unsigned long flags = 0)
      : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_)
      ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string &Error() const { return error_; }

private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

class FaultFilesTest : public ::testing::Test {
protected:
  FaultFilesTest() {
    for (const auto &d : {src_, tmp_, out_})
      fs::create_directories(d);
  }
  struct Run {
    int Code = -1;
    std::string Output;
  };
  Run Cli(const Args &args, const std::string &tmpdir) {
    Args argv{CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = dir_.file("cli.log");
    const pid_t pid = StartProgram(argv, log, {"TMPDIR=" + tmpdir});
    Run r;
    r.Code = pid > 0 ? WaitExit(pid, 120s) : -1;
    r.Output = ReadTextFile(log);
    return r;
  }
  std::string Source(const std::string &name, int seconds) {
    MakeTone(src_ + "/" + name, seconds);
    return src_ + "/" + name;
  }

  TempDir dir_;
  std::string src_ = dir_.file("src"), tmp_ = dir_.file("tmp"), out_ = dir_.file("out");
};

// As root a mode bit stops no write, so the folder is made unwritable for everyone: a
// tmpfs mounted read-only, and a folder of sysfs (where nobody can create files). A TMPDIR
// that is no folder at all is not tried: the temporary folder then falls back to /tmp.
TEST_F(FaultFilesTest, TempFolderNotWritableFailsEveryDecodingAndWritesNothingElsewhere) {
  const Args sources{Source("a.flac", 3), Source("b.mp3", 3), Source("c.ape", 3)};
  TmpfsMount readOnly(dir_.file("ro"), "size=1m", MS_RDONLY);
  std::vector<std::string> folders;
  if (readOnly.Mounted())
    folders.push_back(dir_.file("ro"));
  else
    std::printf("read-only tmpfs not mountable here (%s)\n", readOnly.Error().c_str());
  if (fs::is_directory("/sys/kernel"))
    folders.push_back("/sys/kernel");
  if (folders.empty())
    GTEST_SKIP() << "no unwritable folder to be had here";
  const auto before = FolderEntries(src_);
  for (const auto &folder : folders) {
    SCOPED_TRACE(folder);
    Args args{"-o", out_ + "/run.mp4"};
    args.insert(args.end(), sources.begin(), sources.end());
    const Run r = Cli(args, folder);
    ASSERT_NE(r.Code, -1) << "hung\n" << r.Output;
    EXPECT_EQ(r.Code, 1) << r.Output;
    for (const auto &s : sources)
      EXPECT_TRUE(Contains(r.Output, "vorlix-cli: " + s + ": decoding failed: ")) << r.Output;
    EXPECT_TRUE(Contains(r.Output, "3 of 3 file(s) could not be decoded.")) << r.Output;
    EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
    // A decoder handed no output name must not make one up beside its source.
    EXPECT_EQ(FolderEntries(src_).size(), before.size()) << r.Output;
  }
}

TEST_F(FaultFilesTest, OutputFileSystemFillsUp) {
  TmpfsMount small(out_, "size=1m");
  if (!small.Mounted())
    GTEST_SKIP() << "can't mount a 1 MiB tmpfs here (" << small.Error()
                 << "); needs root with CAP_SYS_ADMIN";
  // A minute at 192 kbit/s is about 1.4 MB of AAC: more than the file system holds.
  const std::string wav = Source("minute.wav", 60);
  const Run r = Cli({"-o", out_ + "/run.mp4", wav}, tmp_);
  ASSERT_NE(r.Code, -1) << "hung\n" << r.Output;
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "The encoder ended without making the MP4 file")) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "Error: cannot write \"" + out_ + "/run.mp4\": No space left"))
      << r.Output;
  EXPECT_FALSE(Contains(r.Output, "Tagging:")) << r.Output;
  EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
  const fs::space_info space = fs::space(out_);
  EXPECT_GT(space.available, 1000u * 1000u) << "the encoder's unnamed file must go with it";
  EXPECT_TRUE(TempWavs(tmp_).empty());
  EXPECT_GT(SizeOf(wav), 0);
}

// What the encoder says reaches standard error; no tagger starts after it failed.
TEST_F(FaultFilesTest, EncoderFailuresSayTheEncodersOwnReason) {
  const std::string whole = Source("whole.wav", 2);
  const std::string bytes = ReadTextFile(whole);
  WriteTextFile(src_ + "/cut.wav", bytes.substr(0, bytes.size() / 2));
  std::string header = bytes.substr(0, 44); // a header that promises no audio
  header.replace(40, 4, std::string(4, '\0'));
  WriteTextFile(src_ + "/nosamples.wav", header);
  TmpfsMount readOnly(dir_.file("ro"), "size=1m", MS_RDONLY);
  const struct {
    const char *Name;
    std::string Source, Output, Reason;
  } cases[] = {
      {"cut short", src_ + "/cut.wav", out_ + "/cut.mp4",
       "Error: \"" + src_ + "/cut.wav\" is cut short"},
      {"no samples", src_ + "/nosamples.wav", out_ + "/none.mp4",
       "Error: \"" + src_ + "/nosamples.wav\" holds no samples"},
      {"read-only folder", whole, dir_.file("ro") + "/ro.mp4",
       "Error: cannot create a file in folder \"" + dir_.file("ro") + "\": Read-only"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Output.rfind(dir_.file("ro"), 0) == 0 && !readOnly.Mounted())
      continue; // as root no mode bit stops a write; needs a read-only mount
    const Run r = Cli({"-o", c.Output, c.Source}, tmp_);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_TRUE(Contains(r.Output, "The encoder ended without making the MP4 file:\n" + c.Output))
        << r.Output;
    EXPECT_TRUE(Contains(r.Output, c.Reason)) << r.Output;
    EXPECT_FALSE(Contains(r.Output, "Tagging:")) << r.Output;
    EXPECT_FALSE(Contains(r.Output, "Saved:")) << r.Output;
    EXPECT_EQ(SizeOf(c.Output), -1);
  }
  EXPECT_TRUE(TempWavs(tmp_).empty());
}

TEST_F(FaultFilesTest, TempFileSystemFillsUpDuringDecoding) {
  TmpfsMount small(tmp_, "size=1m");
  if (!small.Mounted())
    GTEST_SKIP() << "can't mount a 1 MiB tmpfs here (" << small.Error()
                 << "); needs root with CAP_SYS_ADMIN";
  // Half a minute decodes to about 5 MB of WAV. lame goes on when its writes fail and ends
  // well, flac stops and removes its file: both are the temporary folder's fault.
  const std::string flac = Source("half.flac", 30), mp3 = Source("half.mp3", 30),
                    wav = Source("short.wav", 2);
  const Run r = Cli({"-o", out_ + "/run.mp4", flac, mp3, wav}, tmp_);
  ASSERT_NE(r.Code, -1) << "hung\n" << r.Output;
  EXPECT_EQ(r.Code, 1) << r.Output;
  // Said as what it is, not as a fault of the source; and no album that lacks it is saved.
  for (const std::string &source : {flac, mp3})
    EXPECT_TRUE(Contains(r.Output, "vorlix-cli: " + source +
                                       ": decoding failed: the temporary folder is full: writing "
                                       "the decoded file " +
                                       tmp_ + "/"))
        << r.Output;
  EXPECT_TRUE(Contains(r.Output, ": No space left on device\n")) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "2 of 3 file(s) could not be decoded.")) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "the combined file was not made")) << r.Output;
  EXPECT_FALSE(Contains(r.Output, "Saved:")) << r.Output;
  EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
  EXPECT_TRUE(TempWavs(tmp_).empty());
  EXPECT_TRUE(FolderEntries(tmp_).empty());
}

// The second source is deleted while the first one is being decoded. One at a time, so that
// the second's decoding has not begun then: side by side its decoder would have it open.
TEST_F(FaultFilesTest, SourceDeletedBeforeItsDecoding) {
  const std::string first = Source("first.flac", 60);
  for (const std::string &second : {Source("second.flac", 2), Source("second.wav", 2)}) {
    SCOPED_TRACE(second);
    fs::remove(out_ + "/run.mp4");
    const std::string log = dir_.file("cli.log");
    const pid_t cli =
        StartProgramStopped({CliPath(), "--jobs", "1", "-o", out_ + "/run.mp4", first, second}, log,
                            {"TMPDIR=" + tmp_});
    ASSERT_GT(cli, 0);
    // The first's decoder held once it has the file open, however fast it decodes.
    ToolTrap trap(cli);
    const bool deleted =
        trap.HoldWhen(
            "flac.exe", [&](pid_t decoder) { return HoldsFile(decoder, first); }, 60000) > 0 &&
        fs::remove(second);
    trap.Release();
    const int code = WaitExit(cli, 120s);
    const std::string output = ReadTextFile(log);
    ASSERT_TRUE(deleted) << output;
    ASSERT_NE(code, -1) << "hung\n" << output;
    EXPECT_EQ(code, 1) << output;
    EXPECT_TRUE(Contains(output, "vorlix-cli: " + second + ": decoding failed")) << output;
    EXPECT_TRUE(Contains(output, "1 of 2 file(s) could not be decoded.")) << output;
    // The first source is still converted, as its own single chapter.
    const ProgramResult probe = RunProgram(
        {"ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", out_ + "/run.mp4"});
    EXPECT_EQ(std::count(probe.Output.begin(), probe.Output.end(), '\n'), 1) << probe.Output;
    EXPECT_TRUE(TempWavs(tmp_).empty());
  }
}

} // namespace
