// The ID3 adapters over TagLib: what the MP3 source relies on, on real lame files and on
// tags built byte by byte, and fuzzed files that must only ever give less.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"
#include "platform/Id3v1Tag.h"
#include "platform/Id3v2Tag.h"

namespace {

using Bytes = std::string;

// Sync-safe numbers use only the low seven bits of each byte, so that no byte has its top bit set.
// For 300 the plain form is 00 00 01 2C and the sync-safe one 00 00 02 2C, as 2 * 128 + 44 = 300.
Bytes BigEndian(std::uint32_t n, bool syncSafe) {
  Bytes out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(syncSafe ? n & 0x7f : n & 0xff);
    n >>= syncSafe ? 7 : 8;
  }
  return out;
}

struct Frame {
  std::string Id;
  Bytes Body; // encoding byte included
};

// An ID3v2 tag of the given major version (3 or 4) holding the frames as given.
Bytes Id3v2(int version, const std::vector<Frame> &frames) {
  // Frame sizes are sync-safe only in version 4, while the size in the tag header is so in both.
  // Neither size counts its own ten-byte header. The two zero bytes in each frame are its flags.
  Bytes body;
  for (const Frame &frame : frames)
    body += frame.Id + BigEndian(static_cast<std::uint32_t>(frame.Body.size()), version == 4) +
            Bytes(2, '\0') + frame.Body;
  return "ID3" + Bytes{static_cast<char>(version), 0, 0} +
         BigEndian(static_cast<std::uint32_t>(body.size()), true) + body;
}

// The leading zero byte says Latin-1. The text is not ended by a zero, so a caller can put zero
// bytes inside it to separate several values.
Frame Text(const std::string &id, const std::string &latin1) {
  return {id, Bytes(1, '\0') + latin1};
}

// After the encoding byte come the three-letter language and the description, whose end is marked
// by the zero byte; the text then runs to the end of the frame.
Frame Comment(const std::string &description, const std::string &text) {
  return {"COMM", Bytes(1, '\0') + "eng" + description + Bytes(1, '\0') + text};
}

// A 128-byte ID3v1 tag; track 0 makes it version 1.0 (the comment may then use 30 bytes).
Bytes Id3v1(const std::string &title, const std::string &comment, int track, int genre) {
  Bytes tag = "TAG";
  // Cuts the text to the field's width or fills it up with zero bytes, so later fields keep their
  // fixed places: 3 + 3 * 30 + 4 + 30 + 1 = 128.
  auto field = [&tag](const std::string &text, std::size_t width) {
    tag += text.substr(0, width) + Bytes(width - std::min(width, text.size()), '\0');
  };
  field(title, 30);
  field("Artist", 30);
  field("Album", 30);
  field("1987", 4);
  if (track == 0) {
    field(comment, 30);
  } else {
    // Version 1.1 takes the last two comment bytes: a zero to mark the version, then the track
    // number.
    field(comment, 28);
    tag += '\0';
    tag += static_cast<char>(track);
  }
  tag += static_cast<char>(genre);
  return tag;
}

// A little audio-like filler between the tags; TagLib needs no real frames to read them.
const Bytes Filler(512, '\0');

class Id3Test : public ::testing::Test {
protected:
  QString Write(const std::string &name, const Bytes &content) {
    WriteTextFile(dir_.file(name), content);
    return dir_.qfile(QString::fromStdString(name));
  }
  TempDir dir_;
};

TEST_F(Id3Test, ReadsWhatLameWrites) {
  ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir_.file("a.wav"),
                        "synth", "0.5", "sine", "440"})
                .ExitCode,
            0);
  // The track is given as number of total and the genre as a number. The checks below expect
  // "3/12" unchanged from ID3v2 but just 3 from ID3v1, and 17 as the name Rock from both.
  const auto lame = RunProgram({"lame", "--quiet", "--tt", "Tïtle ünd Ω", "--ta", "Ärtist", "--tl",
                                "Album", "--ty", "2001", "--tc", "A comment", "--tn", "3/12",
                                "--tg", "17", dir_.file("a.wav"), dir_.file("a.mp3")});
  ASSERT_EQ(lame.ExitCode, 0) << lame.Output;
  const QString file = dir_.qfile("a.mp3");

  TID3v2Tag v2;
  EXPECT_EQ(v2.LoadFromFile(file), 0);
  EXPECT_EQ(v2.GetUnicodeText("TIT2"), QStringLiteral("Tïtle ünd Ω"));
  EXPECT_EQ(v2.GetUnicodeText("TPE1"), QStringLiteral("Ärtist"));
  EXPECT_EQ(v2.GetUnicodeText("TRCK"), QStringLiteral("3/12"));
  EXPECT_EQ(v2.GetUnicodeText("TALB"), QStringLiteral("Album"));
  EXPECT_EQ(v2.GetUnicodeText("TCON"), QStringLiteral("Rock"));
  EXPECT_EQ(v2.GetUnicodeText("TYER"), QStringLiteral("2001"));
  // Holds exactly three letters with no ending zero, which is why the check below passes the
  // length.
  char language[3];
  // Starts out filled so that the check for an empty description fails if the call leaves it
  // alone.
  QString description = "stale";
  EXPECT_EQ(v2.GetUnicodeComment("COMM", language, description), QStringLiteral("A comment"));
  EXPECT_EQ(std::string(language, 3), "eng");
  EXPECT_TRUE(description.isEmpty());

  // lame writes the ID3v1 copy in Latin-1 and leaves out what Latin-1 lacks.
  TID3v1Tag v1;
  EXPECT_EQ(v1.LoadFromFile(file), 0);
  EXPECT_EQ(Id3v1TextToUnicode(v1.Artist), QStringLiteral("Ärtist"));
  EXPECT_EQ(v1.Album, "Album");
  EXPECT_EQ(v1.Year, "2001");
  EXPECT_EQ(v1.Comment, "A comment");
  EXPECT_EQ(v1.Genre, "Rock");
  EXPECT_EQ(v1.Track, 3);
}

struct V2Case {
  const char *Name;
  int Version;
  std::vector<Frame> Frames;
  // The frame asked for, which need not be one that the tag holds.
  const char *FrameId;
  QString Expected;
};

TEST_F(Id3Test, TextFramesByVersion23Ids) {
  // Version 4 keeps the date in TDRC, so asking for TYER must give the year out of it, "2001" from
  // "2001-05-03"; a TYER that is present all the same wins, 1999 over 2005. Genre numbers turn
  // into names with or without brackets, and 255, which has none, into nothing. Several values in
  // one frame are joined with "; ", while of two frames with the same id the first counts.
  const std::vector<V2Case> cases = {
      {"v23 year", 3, {Text("TYER", "1998")}, "TYER", "1998"},
      {"v23 year with date", 3, {Text("TYER", "1998"), Text("TDAT", "0305")}, "TYER", "1998"},
      {"v23 year that is no number", 3, {Text("TYER", "ca. 1990")}, "TYER", "ca. 1990"},
      {"v24 stray TYER", 4, {Text("TYER", "1999"), Text("TDRC", "2005-01-02")}, "TYER", "1999"},
      {"v24 recording time", 4, {Text("TDRC", "2001-05-03")}, "TYER", "2001"},
      {"v23 genre number in brackets", 3, {Text("TCON", "(17)")}, "TCON", "Rock"},
      {"v23 genre number and name", 3, {Text("TCON", "(17)Rock")}, "TCON", "Rock"},
      {"v24 bare genre number", 4, {Text("TCON", "17")}, "TCON", "Rock"},
      {"genre as text", 3, {Text("TCON", "Krautrock")}, "TCON", "Krautrock"},
      {"genre number without name", 3, {Text("TCON", "(255)")}, "TCON", ""},
      {"first of two frames", 3, {Text("TIT2", "One"), Text("TIT2", "Two")}, "TIT2", "One"},
      {"utf-8 text in v24", 4, {{"TIT2", Bytes(1, '\3') + "Caf\xC3\xA9"}}, "TIT2", "Café"},
      {"missing frame", 3, {Text("TIT2", "One")}, "TALB", ""},
      {"v24 two artists",
       4,
       {Text("TPE1", "Artist A" + Bytes(1, '\0') + "Artist B")},
       "TPE1",
       "Artist A; Artist B"},
      {"v24 two composers in utf-8",
       4,
       {{"TCOM", Bytes(1, '\3') + "J\xC3\xB3ga" + Bytes(1, '\0') + "B"}},
       "TCOM",
       "Jóga; B"},
      {"v24 two genres, one by number",
       4,
       {Text("TCON", "17" + Bytes(1, '\0') + "Jazz")},
       "TCON",
       "Rock; Jazz"},
      {"album artist", 3, {Text("TPE2", "Various")}, "TPE2", "Various"},
      {"disc of discs", 3, {Text("TPOS", "1/2")}, "TPOS", "1/2"},
      {"control characters stay", 3, {Text("TIT2", "a\x1b[2J\x07\tb")}, "TIT2", "a\x1b[2J\x07\tb"},
  };
  for (const V2Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Write("v2.mp3", Id3v2(c.Version, c.Frames) + Filler);
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromFile(file), 0);
    EXPECT_EQ(tag.GetUnicodeText(c.FrameId), c.Expected);
  }
}

TEST_F(Id3Test, PicturesInTheTagsOrder) {
  // The type byte tells what the picture shows: 3 is the front cover, 4 the back. The "d" is a
  // short description, ended by its own zero.
  const auto apic = [](char type, const Bytes &data) {
    return Frame{"APIC", Bytes(1, '\0') + "image/jpeg" + Bytes(1, '\0') + type + "d" +
                             Bytes(1, '\0') + data};
  };
  const QString file =
      Write("p.mp3",
            Id3v2(3, {apic('\4', "\xFF\xD8\xFF back"), apic('\3', "\xFF\xD8\xFF front")}) + Filler);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  ASSERT_EQ(tag.Pictures().size(), 2u);
  // The back cover was written first and must stay first: the front cover is marked by Front, not
  // moved ahead.
  EXPECT_EQ(tag.Pictures()[0].Data.toStdString(), "\xFF\xD8\xFF back");
  EXPECT_FALSE(tag.Pictures()[0].Front);
  EXPECT_EQ(tag.Pictures()[1].Data.toStdString(), "\xFF\xD8\xFF front");
  EXPECT_TRUE(tag.Pictures()[1].Front);
  // Three marker bytes and the six of " front".
  EXPECT_EQ(tag.Pictures()[1].Size, 9);
}

TEST_F(Id3Test, CommentPrefersTheOneWithoutDescription) {
  // The comment with a description stands first, so simply taking the first COMM frame would fail
  // here.
  const QString file =
      Write("c.mp3", Id3v2(3, {Comment("iTunNORM", " 0000 0001"), Comment("", "Plain")}) + Filler);
  TID3v2Tag tag;
  tag.LoadFromFile(file);
  char language[3];
  QString description;
  EXPECT_EQ(tag.GetUnicodeComment("COMM", language, description), QStringLiteral("Plain"));

  const QString only = Write("d.mp3", Id3v2(3, {Comment("iTunNORM", "Normalised")}) + Filler);
  // The same object loads a second file. With no plain comment there, the described one is used
  // and its description handed back.
  tag.LoadFromFile(only);
  EXPECT_EQ(tag.GetUnicodeComment("COMM", language, description), QStringLiteral("Normalised"));
  EXPECT_EQ(description, QStringLiteral("iTunNORM"));
}

TEST_F(Id3Test, Id3v1VersionsTrackAndGenre) {
  struct Case {
    const char *Name;
    Bytes Tag;
    std::string Comment;
    int Track;
    std::string Genre;
  };
  // Track 200 does not fit a signed byte and would come out negative if read as one. Genre 0 is a
  // real genre, Blues, while 255 stands for none. Thirty letters without a zero must be read as
  // one full comment, not as a comment and a track.
  const std::vector<Case> cases = {
      {"v1.1 track 12", Id3v1("T", "Short", 12, 17), "Short", 12, "Rock"},
      {"v1.1 track 200", Id3v1("T", "Short", 200, 0), "Short", 200, "Blues"},
      {"v1.0 full comment", Id3v1("T", std::string(30, 'c'), 0, 255), std::string(30, 'c'), 0, ""},
      {"v1.0 zeros", Id3v1("T", "Zeros", 0, 147), "Zeros", 0, "Synthpop"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TID3v1Tag tag;
    // The tag goes behind the filler because ID3v1 is looked for in the last 128 bytes of a file.
    EXPECT_EQ(tag.LoadFromFile(Write("v1.mp3", Filler + c.Tag)), 0);
    EXPECT_EQ(tag.Title, "T");
    EXPECT_EQ(tag.Artist, "Artist");
    EXPECT_EQ(tag.Year, "1987");
    EXPECT_EQ(tag.Comment, c.Comment);
    EXPECT_EQ(tag.Track, c.Track);
    EXPECT_EQ(tag.Genre, c.Genre);
  }
}

TEST_F(Id3Test, NoTagGivesEmptyTextsAndLeavesNothingOfAnEarlierFile) {
  const QString tagged =
      Write("t.mp3", Id3v2(3, {Text("TIT2", "Old")}) + Filler + Id3v1("Old", "", 5, 1));
  const QString plain = Write("p.mp3", "just some text, no tags at all\n");
  TID3v2Tag v2;
  TID3v1Tag v1;
  // Both loads must succeed first, or the empty fields below would not show that a later load
  // clears the old values.
  ASSERT_EQ(v2.LoadFromFile(tagged), 0);
  ASSERT_EQ(v1.LoadFromFile(tagged), 0);
  // A file without tags, a path that does not exist and a folder: all three must give a result
  // other than 0 and leave the fields empty.
  for (const QString &file : {plain, dir_.qfile("missing.mp3"), dir_.qpath()}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_NE(v2.LoadFromFile(file), 0);
    EXPECT_NE(v1.LoadFromFile(file), 0);
    EXPECT_TRUE(v2.GetUnicodeText("TIT2").isEmpty());
    char language[3];
    QString description;
    EXPECT_TRUE(v2.GetUnicodeComment("COMM", language, description).isEmpty());
    EXPECT_EQ(v1.Title, "");
    EXPECT_EQ(v1.Genre, "");
    EXPECT_EQ(v1.Track, 0);
  }
}

TEST(Id3v1Text, Utf8WhenValidOtherwiseLatin1) {
  EXPECT_EQ(Id3v1TextToUnicode("Caf\xC3\xA9"), QStringLiteral("Café"));
  // A lone E9 byte is not valid UTF-8, so it is read as Latin-1, where it is é.
  EXPECT_EQ(Id3v1TextToUnicode("Caf\xE9"), QStringLiteral("Café"));
  EXPECT_EQ(Id3v1TextToUnicode(""), QString());
}

// Truncations and byte flips of a file carrying both tags: the adapters must return
// (at most with less found) and never read outside what they were given.
TEST_F(Id3Test, FuzzedFilesGiveAtMostLess) {
  const Bytes original =
      Id3v2(3, {Text("TIT2", "Title"), Text("TYER", "2001"), Text("TCON", "(17)"),
                Comment("", "Comment"), Text("TRCK", "3/12")}) +
      Filler + Id3v1("Title", "Comment", 3, 17);
  // A fixed seed makes each run try the same files, so a failing round can be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 400; ++round) {
    Bytes bytes = original;
    if (round % 4 == 0) {
      // The remainder is always below the full size, so this really shortens the file, at times to
      // nothing. It happens in every fourth round, 100 of the 400; the others change one to eight
      // bytes and keep the length.
      bytes.resize(random() % bytes.size());
    } else {
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < flips; ++i) {
        // Most flips land in the tag headers and frame headers, where they hurt most.
        const std::size_t at = random() % 2 ? random() % 40 : random() % bytes.size();
        bytes[at] = static_cast<char>(random());
      }
    }
    const QString file = Write("fuzz.mp3", bytes);
    TID3v2Tag v2;
    v2.LoadFromFile(file);
    // The texts are not checked, since a changed byte may alter them in any way; what counts is
    // that the calls return.
    v2.GetUnicodeText("TIT2");
    v2.GetUnicodeText("TYER");
    v2.GetUnicodeText("TCON");
    char language[3];
    QString description;
    v2.GetUnicodeComment("COMM", language, description);
    TID3v1Tag v1;
    v1.LoadFromFile(file);
    // Thirty bytes is the width of both fields in the tag, so more would mean reading into the
    // next one.
    EXPECT_LE(v1.Title.size(), 30u);
    EXPECT_LE(v1.Comment.size(), 30u);
  }
}

} // namespace
