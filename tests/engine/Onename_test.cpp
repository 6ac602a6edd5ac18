// Free output names: the wanted name, else -1, -2... before the extension.
#include <gtest/gtest.h>

#include <QDir>
#include <unistd.h>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "engine/Onename.h"

namespace {

// Only the last dot starts the extension, so a.b.m4a gives a.b-1.m4a, and a name without a dot
// gets its number at the end. With Album.mp4 and Album-1.mp4 both present, the count goes on to
// Album-2.mp4.
TEST(UniqueName, CountsPastExistingFilesOnly) {
  TempDir dir;
  const struct {
    std::vector<std::string> Existing; // files made first
    std::string Wanted, Expected;
  } cases[] = {
      {{}, "Album.mp4", "Album.mp4"},
      {{"Album.mp4"}, "Album.mp4", "Album-1.mp4"},
      {{"Album.mp4", "Album-1.mp4"}, "Album.mp4", "Album-2.mp4"},
      {{"NoExt"}, "NoExt", "NoExt-1"},
      {{"a.b.m4a"}, "a.b.m4a", "a.b-1.m4a"},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A numbered folder for each case, since several want Album.mp4 and files left by an earlier
    // one would shift the expected number.
    const std::string sub = dir.file("case" + std::to_string(n++));
    QDir().mkpath(QString::fromStdString(sub));
    for (const auto &f : c.Existing)
      WriteTextFile(sub + "/" + f, "x");
    TOneName maker;
    maker.Name = QString::fromStdString(sub + "/" + c.Wanted);
    EXPECT_EQ(maker.UniqueName().toStdString(), sub + "/" + c.Expected);
  }
}

TEST(UniqueName, DotInFolderIsNotAnExtension) {
  TempDir dir;
  QDir().mkpath(dir.qfile("v1.0"));
  TOneName maker;
  // The only dot is in the folder's name; splitting the whole path at its last dot would give
  // v1-1.0/song.
  WriteTextFile(dir.file("v1.0/song"), "x");
  maker.Name = dir.qfile("v1.0/song");
  EXPECT_EQ(maker.UniqueName(), dir.qfile("v1.0/song-1"));
}

// The encoder makes no file where any entry stands, so none of these leaves the name free.
TEST(UniqueName, FoldersAndLinksTakeTheName) {
  TempDir dir;
  QDir().mkpath(dir.qfile("folder.mp4"));
  // The target does not exist, so a check that follows links would call this name free.
  ASSERT_EQ(symlink("nowhere", dir.file("dangling.mp4").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("folder.mp4").c_str(), dir.file("tofolder.mp4").c_str()), 0);
  for (const char *name : {"folder", "dangling", "tofolder"}) {
    TOneName maker;
    maker.Name = dir.qfile(QString::fromLatin1(name) + QStringLiteral(".mp4"));
    EXPECT_EQ(maker.UniqueName(), dir.qfile(QString::fromLatin1(name) + QStringLiteral("-1.mp4")));
  }
}

// Reserved names are passed over while their reservation lives, by every maker.
TEST(UniqueName, ReservedNamesArePassedOverUntilReleased) {
  TempDir dir;
  QDir().mkpath(dir.qfile("tmp"));
  // Reservations then show up as files in a folder of this test's own, where TempWavs can count
  // them.
  ScopedEnv tmpdir{"TMPDIR", dir.file("tmp")};
  TOneName first, second, third;
  first.Name = second.Name = third.Name = dir.qfile("Album.mp4");
  EXPECT_EQ(first.Reserve(), dir.qfile("Album.mp4"));
  // No Album.mp4 is on disk yet; it is first's reservation alone that pushes this to -1.
  EXPECT_EQ(third.UniqueName(), dir.qfile("Album-1.mp4"));
  EXPECT_EQ(second.Reserve(), dir.qfile("Album-1.mp4"));
  EXPECT_EQ(third.UniqueName(), dir.qfile("Album-2.mp4"));
  EXPECT_EQ(TempWavs(dir.file("tmp")).size(), 2u) << "one reservation each";
  EXPECT_EQ(first.Reserve(), dir.qfile("Album.mp4")) << "a maker's own claim is no obstacle";
  first.Release();
  EXPECT_EQ(third.UniqueName(), dir.qfile("Album.mp4"));
  {
    // This maker is never released by hand: its reservation has to end with the scope, or the
    // folder would not be empty at the check below.
    TOneName gone;
    gone.Name = dir.qfile("Single.mp4");
    EXPECT_EQ(gone.Reserve(), dir.qfile("Single.mp4"));
  }
  second.Release();
  EXPECT_TRUE(TempWavs(dir.file("tmp")).empty());
  // A file that appears at the name takes it, reserved or not.
  WriteTextFile(dir.file("Album.mp4"), "x");
  EXPECT_EQ(first.Reserve(), dir.qfile("Album-1.mp4"));
}

} // namespace
