// Covers scaled down for players that refuse large ones, read back by ImageMagick: the size,
// the type, the JPEG quality, the orientation applied; smaller covers left as they are.
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TempDir.h"
#include "sources/CoverFit.h"

namespace {

// red | blue, side by side, of width x height pixels.
std::string Halves(const TempDir &dir, const std::string &name, int width, int height,
                   const std::vector<std::string> &options = {}) {
  const std::string size = std::to_string(width / 2) + "x" + std::to_string(height);
  std::vector<std::string> argv = {"ffmpeg",
                                   "-v",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "color=red:s=" + size,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "color=blue:s=" + size,
                                   "-filter_complex",
                                   "hstack",
                                   "-frames:v",
                                   "1"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir.file(name));
  MustRun(argv);
  return dir.file(name);
}

// ImageMagick's "type width height", a JPEG's quality, and the colour at each place asked for.
std::string Identified(const TempDir &dir, const QByteArray &picture,
                       const std::vector<std::pair<int, int>> &places = {}) {
  WriteTextFile(dir.file("out.pic"), picture.toStdString());
  std::string format = picture.startsWith("\xFF\xD8") ? "%m %w %h %Q" : "%m %w %h";
  for (const auto &[x, y] : places)
    format += " %[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
  const ProgramResult r = RunProgram({"identify", "-format", format, dir.file("out.pic")});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return r.Output;
}

QByteArray Read(const std::string &path) { return QByteArray::fromStdString(ReadTextFile(path)); }

} // namespace

TEST(CoverFit, LargerCoversAreScaledInTheirTypeSmallerOnesStayAsTheyAre) {
  TempDir dir;
  const struct {
    const char *Name;
    std::string Picture;
    int MaxSide;
    std::string Identified; // empty: left as it is
  } cases[] = {
      {"a JPEG of low quality at quality 90", Halves(dir, "wide.jpg", 3000, 2000, {"-q:v", "12"}),
       600, "JPEG 600 400 90"},
      {"a PNG stays a PNG", Halves(dir, "wide.png", 1200, 900), 400, "PNG 400 300"},
      {"a tall one by its height", Halves(dir, "tall.jpg", 200, 1000), 500, "JPEG 100 500 90"},
      {"no larger than the limit", Halves(dir, "small.jpg", 500, 300), 500, ""},
      {"no limit", Halves(dir, "big.jpg", 3000, 2000), 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TCoverFit fit = TCoverFit::Of(Read(c.Picture), c.MaxSide);
    EXPECT_FALSE(fit.Unreadable);
    if (c.Identified.empty()) {
      EXPECT_TRUE(fit.Data.isEmpty());
      continue;
    }
    EXPECT_EQ(Identified(dir, fit.Data), c.Identified);
  }
  // A lossless picture keeps its colours away from the edge between them.
  const TCoverFit png = TCoverFit::Of(Read(dir.file("wide.png")), 400);
  const std::string source = Identified(dir, Read(dir.file("wide.png")), {{150, 450}, {1050, 450}});
  EXPECT_EQ(Identified(dir, png.Data, {{50, 150}, {350, 150}}).substr(11), source.substr(12));
}

// A camera's picture stored sideways with an EXIF orientation: scaled as it is shown, its
// left (red) half on top once turned a quarter clockwise.
TEST(CoverFit, TheOrientationIsAppliedToAScaledCover) {
  TempDir dir;
  const std::string picture = Halves(dir, "sideways.jpg", 2000, 1000);
  MustRun({"exiftool", "-q", "-overwrite_original", "-Orientation=6", "-n", picture});
  const TCoverFit fit = TCoverFit::Of(Read(picture), 800);
  EXPECT_EQ(fit.To, QSize(400, 800));
  const std::string seen = Identified(dir, fit.Data, {{200, 100}, {200, 700}});
  EXPECT_EQ(seen.substr(0, 13), "JPEG 400 800 ") << seen;
  // JPEG's colours come back within a step or two of pure.
  EXPECT_NE(seen.find(" srgb(25"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("srgb(25"), seen.rfind("srgb(25")) << "red on top, blue below: " << seen;
}

// Its header gives no size, so it is not known to be larger: carried as it is.
TEST(CoverFit, APictureThatCannotBeReadIsCarriedAsItIs) {
  const QByteArray damaged = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'x');
  const TCoverFit fit = TCoverFit::Of(damaged, 100);
  EXPECT_TRUE(fit.Data.isEmpty());
}
