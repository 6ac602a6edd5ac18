// Files held under a lock, and the sweep of those that nobody holds any more.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/LockedFile.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets the modification time back from now, so that a file made a moment ago passes for an old one
// without any waiting.
void Age(const std::string &path, std::chrono::minutes by) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

TEST(LockedFile, OneHolderAtATimeUntilReleased) {
  TempDir dir;
  const QString path = dir.qfile("held");
  LockedFile a, b;
  EXPECT_FALSE(a.Lock(path)) << "missing and not to be made";
  ASSERT_TRUE(a.Lock(path, true));
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_TRUE(a.Lock(path)) << "the file it holds stays held";
  EXPECT_FALSE(b.Lock(path));
  a.Release();
  EXPECT_TRUE(b.Lock(path));
  b.Remove();
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(b.Held());

  // Only regular files, and never through a link.
  fs::create_directory(dir.file("folder"));
  WriteTextFile(dir.file("target"), "x");
  // The link leads to a regular file, so the refusals below come from the link itself and not from
  // what it points at.
  fs::create_symlink(dir.file("target"), dir.file("link"));
  EXPECT_FALSE(a.Lock(dir.qfile("folder")));
  EXPECT_FALSE(a.Lock(dir.qfile("link")));
  EXPECT_FALSE(a.Lock(dir.qfile("link"), true));
}

// The system drops the lock of a process killed with SIGKILL.
TEST(LockedFile, LockGoesWithAKilledHolder) {
  TempDir dir;
  const QString path = dir.qfile("held");
  // The child sends one byte after its lock attempt and the parent reads it before probing;
  // without that the probe could get the lock first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LockedFile held;
    const char byte = held.Lock(path, true) ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  LockedFile probe;
  EXPECT_FALSE(probe.Lock(path));
  kill(child, SIGKILL);
  // Once the child is reaped its descriptors are closed, so the lock is gone before the next
  // attempt; right after kill it might still be held.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(probe.Lock(path));
  close(ready[0]);
  close(ready[1]);
}

TEST(RemoveAbandonedFiles, OnlyOldFilesOfThePrefixThatNobodyHolds) {
  TempDir dir;
  // Two minutes is past the 60s limit used below, so a file made here is not spared for its age.
  const auto make = [&](const std::string &name) {
    WriteTextFile(dir.file(name), "x");
    Age(dir.file(name), 2min);
    return dir.qfile(QString::fromStdString(name));
  };
  make("~P1.TMP"); // abandoned
  LockedFile held;
  ASSERT_TRUE(held.Lock(make("~P2.TMP"))); // a living holder
  WriteTextFile(dir.file("~P3.TMP"), "x"); // just made, perhaps not locked yet
  make("other.TMP");
  fs::create_directory(dir.file("~Pfolder"));
  make("outside");
  // The target is an old regular file, so a sweep that followed the link could remove it, and the
  // listing below would show that.
  fs::create_symlink(dir.file("outside"), dir.file("~Plink"));

  EXPECT_EQ(RemoveAbandonedFiles(dir.qpath(), QStringLiteral("~P"), 60s), 1);
  EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"~P2.TMP", "~P3.TMP", "other.TMP",
                                                              "~Pfolder", "outside", "~Plink"}));
  held.Release();
  // ~P2.TMP is now free and still two minutes old, while ~P3.TMP is too young, hence 1. The folder
  // may end in a slash.
  EXPECT_EQ(RemoveAbandonedFiles(dir.qpath() + u'/', QStringLiteral("~P"), 60s), 1);
  EXPECT_FALSE(fs::exists(dir.file("~P2.TMP")));
  EXPECT_EQ(RemoveAbandonedFiles(dir.qfile("missing"), QStringLiteral("~P"), 60s), 0);
}

} // namespace
