// Free output names: the wanted name, else -1, -2... before the extension.
#include <gtest/gtest.h>

#include <QDir>
#include <unistd.h>

#include "TempDir.h"
#include "engine/Onename.h"

namespace {

TEST(UniqueName, CountsPastExistingFilesOnly) {
  TempDir dir;
  const struct {
    std::vector<std::string> existing; // files made first
    std::string wanted, expected;
  } cases[] = {
      {{}, "Album.mp4", "Album.mp4"},
      {{"Album.mp4"}, "Album.mp4", "Album-1.mp4"},
      {{"Album.mp4", "Album-1.mp4"}, "Album.mp4", "Album-2.mp4"},
      {{"NoExt"}, "NoExt", "NoExt-1"},
      {{"a.b.m4a"}, "a.b.m4a", "a.b-1.m4a"},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string sub = dir.file("case" + std::to_string(n++));
    QDir().mkpath(QString::fromStdString(sub));
    for (const auto &f : c.existing)
      WriteTextFile(sub + "/" + f, "x");
    TOneName maker;
    maker.Name = QString::fromStdString(sub + "/" + c.wanted);
    EXPECT_EQ(maker.UniqueName().toStdString(), sub + "/" + c.expected);
  }
}

TEST(UniqueName, DotInFolderIsNotAnExtension) {
  TempDir dir;
  QDir().mkpath(dir.qfile("v1.0"));
  TOneName maker;
  WriteTextFile(dir.file("v1.0/song"), "x");
  maker.Name = dir.qfile("v1.0/song");
  EXPECT_EQ(maker.UniqueName(), dir.qfile("v1.0/song-1"));
}

// The encoder makes no file where any entry stands, so none of these leaves the name free.
TEST(UniqueName, FoldersAndLinksTakeTheName) {
  TempDir dir;
  QDir().mkpath(dir.qfile("folder.mp4"));
  ASSERT_EQ(symlink("nowhere", dir.file("dangling.mp4").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("folder.mp4").c_str(), dir.file("tofolder.mp4").c_str()), 0);
  for (const char *name : {"folder", "dangling", "tofolder"}) {
    TOneName maker;
    maker.Name = dir.qfile(QString::fromLatin1(name) + QStringLiteral(".mp4"));
    EXPECT_EQ(maker.UniqueName(), dir.qfile(QString::fromLatin1(name) + QStringLiteral("-1.mp4")));
  }
}

} // namespace
