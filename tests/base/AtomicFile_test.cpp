/*
 * Runs the atomic writer against real files in a fresh temporary folder per test. Written data
 * reaches the target's name only through a commit: CommitNew refuses a name that is taken, while
 * ReplaceFileContents overwrites it. The writers sit in inner blocks because their destructors
 * must run before the folder is listed for leftovers.
 */
#include "base/AtomicFile.h"

#include "base/FileError.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Sorted because directory iteration has no fixed order; names starting with a dot are listed too,
// so a leftover temporary file breaks the comparison.
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

TEST(AtomicFile, ANewFileNeverReplacesOneThatExists) {
  TempDir dir;
  const std::string target = dir.file("out.mp4");
  {
    AtomicFile file(target);
    file.Write("new");
    file.CommitNew();
  }
  EXPECT_EQ(ReadTextFile(target), "new");
  {
    AtomicFile file(target);
    file.Write("second");
    EXPECT_THROW(file.CommitNew(), FileError);
  }
  EXPECT_EQ(ReadTextFile(target), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.mp4"});
}

TEST(AtomicFile, AnUncommittedFileLeavesNothing) {
  TempDir dir;
  WriteTextFile(dir.file("keep"), "old");
  {
    AtomicFile file(dir.file("keep"));
    file.Write("half");
  }
  EXPECT_EQ(ReadTextFile(dir.file("keep")), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep"});
}

TEST(AtomicFile, ReplacingKeepsTheModeAndMakesTheFolders) {
  TempDir dir;
  const std::string existing = dir.file("settings");
  WriteTextFile(existing, "old");
  // A mode set explicitly, so that the result can't come from the umask alone.
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  ReplaceFileContents(existing, "new");
  EXPECT_EQ(ReadTextFile(existing), "new");
  struct stat st;
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const std::string deep = dir.file("a/b/c.reg");
  ReplaceFileContents(deep, "x");
  EXPECT_EQ(ReadTextFile(deep), "x");
  ASSERT_EQ(::stat(dir.file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicFile, AFileInTheWayOfTheFolderIsAnError) {
  TempDir dir;
  WriteTextFile(dir.file("plain"), "x");
  EXPECT_THROW(ReplaceFileContents(dir.file("plain/inner"), "y"), FileError);
  // The constructor alone doesn't make a missing parent folder, unlike ReplaceFileContents.
  EXPECT_THROW(AtomicFile(dir.file("missing/inner")), FileError);
}

// The fallback's signal guard must not take over a handler the program installed itself.
TEST(AtomicFile, AProgramsOwnSignalHandlerStays) {
  // The plus turns the lambda into a plain function pointer, which can be compared with the
  // installed handler below.
  const auto own = +[](int) {};
  struct sigaction action {};
  action.sa_handler = own;
  ASSERT_EQ(sigaction(SIGINT, &action, nullptr), 0);
  TempDir dir;
  ReplaceFileContents(dir.file("f"), "x");
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, own);
  // Signal handlers belong to the whole process, so later tests would inherit this one.
  signal(SIGINT, SIG_DFL);
}

// The hidden name where a file system has no unnamed files: it must be creatable beside a
// target whose own name is close to the limit, and must not split a character.
TEST(AtomicFile, TheHiddenTemporaryNameFitsBesideALongName) {
  TempDir dir;
  const std::string long2 = [] {
    std::string name;
    // 123 two-byte characters make 246 bytes, 250 with the extension, which leaves little room
    // below NAME_MAX for anything added.
    while (name.size() + 2 <= 246)
      name += "\xC3\xA9"; // é
    return name + ".m4a";
  }();
  for (const std::string &name : {std::string("a.m4a"), std::string(246, 'x') + ".m4a", long2}) {
    const std::string temp = AtomicFile::TempNameFor(dir.file(name));
    const std::string hidden = temp.substr(temp.rfind('/') + 1);
    EXPECT_EQ(temp.substr(0, temp.rfind('/')), dir.path()) << name;
    EXPECT_LE(hidden.size(), std::size_t(NAME_MAX)) << name;
    // Searching from past the middle skips the target's own early dot: for "a.m4a" it starts at
    // index 3, behind the dot at 2.
    const std::string kept = hidden.substr(1, hidden.find(".", 1 + name.size() / 2) - 1);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << "a start of the target's name: " << hidden;
    // A cut inside é would leave 0xA9 next, and 0xA9 & 0xC0 is 0x80; after an uncut name the
    // terminating null passes.
    EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << "a whole character";
    const int fd = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    EXPECT_GE(fd, 0) << hidden << ": " << std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      unlink(temp.c_str());
    }
  }
}
