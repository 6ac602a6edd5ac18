// The run's own folder in the temporary folder, and the sweep of the folders dead runs left.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/Files.h"
#include "platform/RunFolder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets the modification time 120 seconds back, past the 60-second limit the tests give the sweep.
// Call it after the folder is filled, since adding an entry renews the folder's time.
void Age(const std::string &path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - 2min);
}

TEST(RunFolder, OnePrivateFolderWhileHeldGoneWithItsFilesAfter) {
  TempDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path());
  QString error;
  std::shared_ptr<RunFolder> first = RunFolder::Acquire(error);
  ASSERT_TRUE(first) << error.toStdString();
  std::shared_ptr<RunFolder> second = RunFolder::Acquire(error);
  EXPECT_EQ(first, second) << "one folder for every holder";
  EXPECT_EQ(first->Parent(), dir.qpath() + u'/');
  EXPECT_TRUE(first->Path().startsWith(dir.qpath() + QStringLiteral("/~ÑQ")));
  EXPECT_TRUE(first->Path().endsWith(u'/'));
  const std::string path = QFile::encodeName(first->Path()).toStdString();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so the mode must be
  // exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const QString file = CreateTempFile(QStringLiteral("~ÑQ"), first->Path());
  ASSERT_FALSE(file.isEmpty());
  ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A nested folder with a file in it means the final removal has to be recursive; removing a
  // non-empty directory directly would fail.
  fs::create_directory(path + "sub");
  WriteTextFile(path + "sub/left", "x");

  // Held, it is passed over by another run's sweep however old it looks.
  Age(path);
  EXPECT_EQ(RemoveAbandonedFolders(dir.qpath(), RunFolder::Prefix(), 60s), 0);
  EXPECT_TRUE(fs::exists(path));

  first.reset();
  EXPECT_TRUE(fs::exists(path)) << "still held by the second";
  {
    // Another temporary folder is another run folder.
    TempDir other;
    // The first folder is still held by second here, so Acquire must go by the current TMPDIR and
    // not simply hand back the folder already held.
    ScopedEnv moved("TMPDIR", other.path());
    const std::shared_ptr<RunFolder> elsewhere = RunFolder::Acquire(error);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->Parent(), other.qpath() + u'/');
  }
  second.reset();
  EXPECT_FALSE(fs::exists(path));
  // The parent must be empty too, so nothing may be left beside the folder either.
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST(RunFolder, TheTemporaryFolderIsAbsolute) {
  TempDir dir;
  const std::string relative = fs::relative(dir.path(), fs::current_path()).string();
  // An absolute path here would let the test pass without any conversion having taken place.
  ASSERT_NE(relative.front(), '/');
  ScopedEnv tmpdir("TMPDIR", relative);
  EXPECT_EQ(TempFolder(), dir.qpath() + u'/');
}

TEST(RemoveAbandonedFolders, OnlyOldFoldersOfThePrefixThatNobodyHolds) {
  TempDir dir;
  const auto folder = [&](const std::string &name, bool old) {
    fs::create_directory(dir.file(name));
    WriteTextFile(dir.file(name + "/~P1.TMP"), "x");
    fs::create_directory(dir.file(name + "/inner"));
    WriteTextFile(dir.file(name + "/inner/f"), "x");
    // Ageing comes last because creating the file and the inner folder would make the folder young
    // again.
    if (old) {
      Age(dir.file(name));
    }
  };
  folder("~Pdead", true);   // a dead run's
  folder("~Pyoung", false); // just made, perhaps not locked yet
  folder("other", true);
  folder("outside", true);
  // The target is already aged, so a sweep that judged age through the link would find it old
  // enough to remove.
  fs::create_directory_symlink(dir.file("outside"), dir.file("~Plink"));
  WriteTextFile(dir.file("~Pfile"), "x");
  Age(dir.file("~Pfile"));

  // Only ~Pdead counts: ~Pyoung is under 60 seconds old, other and outside lack the prefix, and
  // ~Pfile is old but not a folder.
  EXPECT_EQ(RemoveAbandonedFolders(dir.qpath(), QStringLiteral("~P"), 60s), 1);
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::set<std::string>{"~Pyoung", "other", "outside", "~Plink", "~Pfile"}));
  EXPECT_EQ(FolderEntries(dir.file("outside")), (std::set<std::string>{"~P1.TMP", "inner"}))
      << "a link is never followed";
  // A parent folder that does not exist gives a count of zero.
  EXPECT_EQ(RemoveAbandonedFolders(dir.qfile("missing"), QStringLiteral("~P"), 60s), 0);
}

} // namespace
