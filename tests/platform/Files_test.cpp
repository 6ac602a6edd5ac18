/*
 * Checks the file helpers against real folders: where the program lies, what counts as a file,
 * lookup without regard to case, and the making of temporary files. Each test that needs files
 * works in a TempDir of its own. The temporary-file tests also point TMPDIR there before they call
 * CreateTempFile, so the names already taken are under the test's control.
 */
#include "platform/Files.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <set>

namespace {

TEST(Files, ProgramFolderIsTheExecutablesFolderWithSlash) {
  const QString folder = ProgramFolder();
  ASSERT_TRUE(folder.endsWith('/'));
  // Canonical paths drop the trailing slash and resolve links, so two spellings of one folder
  // compare equal.
  EXPECT_EQ(QFileInfo(folder).canonicalFilePath(),
            QFileInfo(VORLIX_TEST_BIN_DIR).canonicalFilePath());
}

TEST(Files, ExistsAndSizeCountFilesNotFolders) {
  TempDir dir;
  WriteTextFile(dir.file("five"), "12345");
  WriteTextFile(dir.file("empty"), "");
  std::filesystem::create_symlink(dir.file("five"), dir.file("link"));
  std::filesystem::create_directory(dir.file("folder"));

  EXPECT_TRUE(FileExists(dir.qfile("five")));
  EXPECT_TRUE(FileExists(dir.qfile("empty")));
  EXPECT_TRUE(FileExists(dir.qfile("link")));
  EXPECT_FALSE(FileExists(dir.qfile("folder")));
  EXPECT_FALSE(FileExists(dir.qfile("missing")));
  EXPECT_FALSE(FileExists(QString()));

  EXPECT_EQ(FileSize(dir.qfile("five")), 5);
  EXPECT_EQ(FileSize(dir.qfile("empty")), 0);
  EXPECT_EQ(FileSize(dir.qfile("link")), 5);
  EXPECT_EQ(FileSize(dir.qfile("missing")), -1);
  EXPECT_EQ(FileSize(dir.qfile("folder")), -1);
}

TEST(Files, FindFileNoCase) {
  TempDir dir;
  WriteTextFile(dir.file("FLAC.EXE"), "");
  WriteTextFile(dir.file("Lame.exe"), "");
  WriteTextFile(dir.file("lame.exe"), "");
  WriteTextFile(dir.file("Ärger Ü.exe"), "");
  const QString base = dir.qpath() + '/';

  EXPECT_EQ(FindFileNoCase(dir.qpath(), "flac.exe"), base + "FLAC.EXE");
  EXPECT_EQ(FindFileNoCase(base, "Flac.Exe"), base + "FLAC.EXE");
  EXPECT_EQ(FindFileNoCase(base, "lame.exe"), base + "lame.exe"); // the exact name wins
  EXPECT_EQ(FindFileNoCase(base, "Lame.exe"), base + "Lame.exe");
  EXPECT_EQ(FindFileNoCase(base, QString::fromUtf8("äRGER ü.EXE")),
            base + QString::fromUtf8("Ärger Ü.exe"));
  EXPECT_TRUE(FindFileNoCase(base, "mac.exe").isEmpty());
  EXPECT_TRUE(FindFileNoCase(base, "").isEmpty());
  EXPECT_TRUE(FindFileNoCase(base + "sub", "flac.exe").isEmpty());
  // Joined to the folder, this would lead back to the existing FLAC.EXE, so an empty result shows
  // that a name with a path in it is not followed.
  EXPECT_TRUE(
      FindFileNoCase(base, "../" + QFileInfo(dir.qpath()).fileName() + "/FLAC.EXE").isEmpty());
}

TEST(Files, TempFilesAreNewAndNamedPrefixHexTmp) {
  TempDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path());
  EXPECT_EQ(TempFolder(), dir.qpath() + '/');

  // One to four upper-case hex digits, so the number need not be padded with zeros.
  const QRegularExpression pattern("^wav[0-9A-F]{1,4}\\.TMP$");
  std::set<QString> seen;
  for (int i = 0; i < 300; ++i) {
    const QString path = CreateTempFile("wav");
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), dir.qpath());
    EXPECT_TRUE(pattern.match(info.fileName()).hasMatch()) << info.fileName().toStdString();
    EXPECT_EQ(FileSize(path), 0);
    EXPECT_TRUE(seen.insert(path).second) << "name given twice";
  }
}

TEST(Files, TempFileNeverReusesAnExistingName) {
  TempDir dir(MemoryFolder());
  ScopedEnv tmpdir("TMPDIR", dir.path());
  // Occupy every name but one; the one left must be found and the others left alone. Made
  // without a string a name, which in the sanitized build cost seconds.
  const int folder = ::open(dir.path().c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "t%X.TMP", n);
    // The number left out gets 0 in place of a descriptor, which passes the check below and is
    // then neither written to nor closed.
    const int fd = n == 0xBEEF ? 0 : ::openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    if (n != 0xBEEF) {
      ASSERT_EQ(::write(fd, "keep", 4), 4);
      ::close(fd);
    }
  }
  ::close(folder);
  EXPECT_EQ(CreateTempFile("t"), dir.qpath() + "/tBEEF.TMP");
  // The call before took the last free name, so this one must give up with an empty path. As
  // t0.TMP was not created either, it also shows that 0 is not used as a number.
  EXPECT_TRUE(CreateTempFile("t").isEmpty());
  EXPECT_EQ(ReadTextFile(dir.file("t1.TMP")), "keep");
}

TEST(Files, TempFileRejectsAPrefixWithAPath) {
  TempDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path());
  // The folder must stay empty too: a refused prefix leaves no file behind.
  EXPECT_TRUE(CreateTempFile("../escape").isEmpty());
  EXPECT_TRUE(QDir(dir.qpath()).isEmpty());
}

} // namespace
