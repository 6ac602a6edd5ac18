// The APE tag reader on tags built byte by byte: ID3v1 versions and genres, APE footer and
// items, key folding, UTF-8 values, and broken or truncated tags that must only give less.
#include <gtest/gtest.h>

#include <map>

#include <QString>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sources/Apetag.h"

namespace {

using Bytes = std::string;

// Writes the low byte first whatever the host's own order: 1000, which is 0x3E8, becomes E8 03 00
// 00. The braces build a string of exactly four characters, zeros included.
Bytes Le32(std::uint32_t n) {
  return Bytes{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
               static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
}

// Gives exactly width bytes, cutting longer text and filling shorter text with zeros, so the
// fields behind it stay at their offsets.
Bytes Padded(const Bytes &text, std::size_t width) {
  Bytes field = text.substr(0, width);
  field.resize(width, '\0');
  return field;
}

// The defaults give a valid tag with a different text in each field, and a test changes just the
// field it is about. The default comment is padded with zeros, so bytes 28 and 29 are both zero
// and the tag carries no track.
struct Id3v1 {
  Bytes Title = "Title1", Artist = "Artist1", Album = "Album1", Year = "1999";
  Bytes Comment = "Comment1"; // 30 bytes wide; bytes 28 and 29 are the v1.1 marker and track
  int Genre = 17;
  // The parts add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of an ID3v1 tag.
  Bytes Render() const {
    return "TAG" + Padded(Title, 30) + Padded(Artist, 30) + Padded(Album, 30) + Padded(Year, 4) +
           Padded(Comment, 30) + Bytes(1, static_cast<char>(Genre));
  }
};

// A v1.1 comment field: 28 bytes of text, the zero marker and the track byte.
Bytes V11Comment(const Bytes &text, int track) {
  // The result is already 30 bytes, so Render's padding leaves it as it is. A track of 200 becomes
  // the byte 0xC8, which the reader must take as unsigned to give 200 back.
  return Padded(text, 28) + '\0' + static_cast<char>(track);
}

// The size in front counts the value alone, not the header, the key or the zero byte that ends the
// key. The tests set the flags to 2 for binary values such as pictures.
Bytes Item(const Bytes &key, const Bytes &value, std::uint32_t flags = 0) {
  return Le32(static_cast<std::uint32_t>(value.size())) + Le32(flags) + key + '\0' + value;
}

// Builds 8 + 4 + 4 + 4 + 4 + 8 = 32 bytes. Size and count are taken from the caller unchecked and
// signed, so that a test can write figures that do not fit the items; -64 is stored as 0xFFFFFFC0.
Bytes Footer(std::int32_t tagSize, std::int32_t itemCount) {
  return "APETAGEX" + Le32(2000) + Le32(static_cast<std::uint32_t>(tagSize)) +
         Le32(static_cast<std::uint32_t>(itemCount)) + Le32(0) + Bytes(8, '\0');
}

// Items and footer, the sizes as the format has them.
Bytes ApeTag(const std::vector<Bytes> &items) {
  // The tag size covers the items and the 32-byte footer. One item with key "Title" and value "T"
  // takes 4 + 4 + 5 + 1 + 1 = 15 bytes, which makes a tag size of 47.
  Bytes body;
  for (const Bytes &item : items)
    body += item;
  return body + Footer(static_cast<std::int32_t>(body.size() + 32),
                       static_cast<std::int32_t>(items.size()));
}

// Something in front of the tags, as the audio would be.
const Bytes Audio = "MAC " + Bytes(400, '\x5a');

struct Result {
  bool Found;
  TApeTagReader::TValues Values;
  int TagKind;
};

// Uses a fresh reader for each call, so nothing carries over between cases. ReadTags takes two
// streams; both hold the same bytes here, but each has its own position.
Result Read(const Bytes &file) {
  // The order of these keys decides which index a value lands in, so it has to match the order of
  // Slot below.
  const TApeTagReader::TKeys keys{"TITLE",   "ARTIST", "TRACKNUMBER", "ALBUM",
                                  "COMMENT", "GENRE",  "DATE"};
  std::istringstream first(file), second(file);
  TApeTagReader reader;
  Result result{};
  result.Found = reader.ReadTags(first, second, keys, result.Values);
  result.TagKind = reader.TagKind;
  return result;
}

// Used directly as an index into TValues, which is why it is a plain enum: Title is 0 and Date is
// 6.
enum Slot { Title, Artist, Track, Album, Comment, Genre, Date };

struct Case {
  const char *Name;
  Bytes File;
  bool Found;
  std::vector<std::pair<Slot, QString>> Expected; // slots not listed must be empty
};

// Fills a whole set of expected values from the listed slots, so a value turning up in an unlisted
// slot fails the case too. Found is checked on its own, because a tag may be found and still give
// no values.
void Check(const Case &c) {
  SCOPED_TRACE(c.Name);
  const Result result = Read(c.File);
  EXPECT_EQ(result.Found, c.Found);
  TApeTagReader::TValues expected;
  for (const auto &[slot, text] : c.Expected)
    expected[slot] = text;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(result.Values[i], expected[i]) << "slot " << i;
}

Id3v1 WithGenre(int genre) {
  Id3v1 tag;
  tag.Genre = genre;
  return tag;
}

Id3v1 WithComment(const Bytes &comment) {
  Id3v1 tag;
  tag.Comment = comment;
  return tag;
}

// What the default tag yields apart from its genre. The genre is left out because the cases with
// 148 and 255 expect none; the others add it through Plus.
const std::vector<std::pair<Slot, QString>> Id3v1Plain = {{Title, "Title1"},
                                                          {Artist, "Artist1"},
                                                          {Album, "Album1"},
                                                          {Date, "1999"},
                                                          {Comment, "Comment1"}};

// Overrides or extends a list of expected slots and keeps one entry per slot. With Id3v1Plain and
// new values for Comment, Track and Genre, the comment is replaced and the other two are appended,
// giving seven entries. The base is taken by value, so the shared list stays unchanged.
std::vector<std::pair<Slot, QString>> Plus(std::vector<std::pair<Slot, QString>> base,
                                           const std::vector<std::pair<Slot, QString>> &more) {
  for (const auto &entry : more) {
    bool replaced = false;
    for (auto &existing : base)
      if (existing.first == entry.first) {
        existing.second = entry.second;
        replaced = true;
      }
    if (!replaced)
      base.push_back(entry);
  }
  return base;
}

TEST(ApeTagReader, Id3v1Tags) {
  Id3v1 padded;
  // The title fills its 30 bytes with 4 letters and 26 blanks. The blanks are expected back, so
  // zero padding ends a field but blanks do not.
  padded.Title = "Four" + Bytes(26, ' ');
  Id3v1 latin1;
  // The same name is stored once as the single byte E9 and once as the UTF-8 pair C3 A9, and both
  // must read as "Café". A lone E9 is not valid UTF-8, which leaves Latin-1 as the reading.
  latin1.Artist = "Caf\xE9";
  Id3v1 utf8;
  utf8.Artist = "Caf\xC3\xA9";
  // The genre cases sit on the edge of the list: 147 is the last with a name, 148 the first
  // without. The comment cases settle when a track is read: byte 28 must be zero and byte 29 must
  // not. With both zero there is no track, and with text in both the comment keeps its 30
  // characters.
  const std::vector<Case> cases = {
      {"no tags at all", Audio, false, {}},
      {"genre 0", Audio + WithGenre(0).Render(), true, Plus(Id3v1Plain, {{Genre, "Blues"}})},
      {"genre 147", Audio + WithGenre(147).Render(), true, Plus(Id3v1Plain, {{Genre, "SynthPop"}})},
      {"genre 148", Audio + WithGenre(148).Render(), true, Id3v1Plain},
      {"genre 255", Audio + WithGenre(255).Render(), true, Id3v1Plain},
      {"v1.1 track 7", Audio + WithComment(V11Comment(Bytes(28, 'c'), 7)).Render(), true,
       Plus(Id3v1Plain, {{Comment, QString(28, u'c')}, {Track, "7"}, {Genre, "Rock"}})},
      {"v1.1 track 200", Audio + WithComment(V11Comment("Short", 200)).Render(), true,
       Plus(Id3v1Plain, {{Comment, "Short"}, {Track, "200"}, {Genre, "Rock"}})},
      {"v1.0 with both marker bytes zero", Audio + WithComment("Zeros").Render(), true,
       Plus(Id3v1Plain, {{Comment, "Zeros"}, {Genre, "Rock"}})},
      {"v1.0 comment of 30 bytes", Audio + WithComment(Bytes(30, 'd')).Render(), true,
       Plus(Id3v1Plain, {{Comment, QString(30, u'd')}, {Genre, "Rock"}})},
      {"blank-padded title", Audio + padded.Render(), true,
       Plus(Id3v1Plain, {{Title, "Four" + QString(26, u' ')}, {Genre, "Rock"}})},
      {"Latin-1 text", Audio + latin1.Render(), true,
       Plus(Id3v1Plain, {{Artist, "Café"}, {Genre, "Rock"}})},
      {"UTF-8 text", Audio + utf8.Render(), true,
       Plus(Id3v1Plain, {{Artist, "Café"}, {Genre, "Rock"}})},
      {"marker in lower case", Audio + "tag" + Id3v1().Render().substr(3), false, {}},
  };
  for (const Case &c : cases)
    Check(c);
}

// 0 is given both for no tag and for an ID3v1 tag without a track, so the kind alone does not tell
// whether anything was found; Found does. An ID3v1.1 tag gives 1, an APE tag alone 3, and the two
// together 4.
TEST(ApeTagReader, TagKindTellsWhatWasFound) {
  EXPECT_EQ(Read(Audio).TagKind, 0);
  EXPECT_EQ(Read(Audio + Id3v1().Render()).TagKind, 0);
  EXPECT_EQ(Read(Audio + WithComment(V11Comment("c", 3)).Render()).TagKind, 1);
  EXPECT_EQ(Read(Audio + ApeTag({Item("Title", "T")})).TagKind, 3);
  EXPECT_EQ(
      Read(Audio + ApeTag({Item("Title", "T")}) + WithComment(V11Comment("c", 3)).Render()).TagKind,
      4);
}

TEST(ApeTagReader, ApeItems) {
  // The picture holds zero bytes of its own and ends in bytes that are not valid UTF-8. The reader
  // can reach the item behind it only by the stated size, not by looking for an end mark.
  const Bytes picture =
      "cover.jpg" + Bytes(1, '\0') + "\xFF\xD8\xFF\xE0" + Bytes(40, '\0') + "\x80\xC3";
  // 902 bytes long, with a two-byte character inside the part that is kept. The first 512 bytes
  // are 300 + 2 + 210, so the expected text has 300 x, one é and 210 y, which is 511 characters.
  const Bytes longValue = Bytes(300, 'x') + "\xC3\xA9" + Bytes(600, 'y');
  // Several keys share a slot: Year and Date both give the date, Track and TrackNumber the track.
  // When a slot is written twice, the later item wins. "Tracks" and "Titles" check that a key must
  // match as a whole and not just by its beginning.
  const std::vector<Case> cases = {
      {"title, year, track and a picture",
       Audio + ApeTag({Item("Title", "Song"), Item("year", "2004"), Item("Track", "3/12"),
                       Item("Cover Art (Front)", picture, 2)}),
       true,
       {{Title, "Song"}, {Date, "2004"}, {Track, "3/12"}}},
      {"picture first, then a title",
       Audio + ApeTag({Item("Cover Art (Front)", picture, 2), Item("Title", "After")}),
       true,
       {{Title, "After"}}},
      {"APE tag in front of ID3v1", Audio + ApeTag({Item("Title", "From APE")}) + Id3v1().Render(),
       true, Plus(Id3v1Plain, {{Title, "From APE"}, {Genre, "Rock"}})},
      {"two artist items",
       Audio + ApeTag({Item("Artist", "First"), Item("Artist", "Second")}),
       true,
       {{Artist, "Second"}}},
      {"keys in any case and their folding",
       Audio + ApeTag({Item("TITLE", "a"), Item("aLbUm", "b"), Item("TrackNumber", "5"),
                       Item("Date", "2001"), Item("GENRE", "Jazz"), Item("comment", "c"),
                       Item("ARTIST", "d")}),
       true,
       {{Title, "a"},
        {Album, "b"},
        {Track, "5"},
        {Date, "2001"},
        {Genre, "Jazz"},
        {Comment, "c"},
        {Artist, "d"}}},
      {"YEAR after Date replaces it",
       Audio + ApeTag({Item("Date", "2001"), Item("YEAR", "2002")}),
       true,
       {{Date, "2002"}}},
      {"unknown keys are skipped",
       Audio + ApeTag({Item("Tracks", "9"), Item("Titles", "no"), Item("Album", "yes")}),
       true,
       {{Album, "yes"}}},
      {"UTF-8 character", Audio + ApeTag({Item("Title", "Caf\xC3\xA9")}), true, {{Title, "Café"}}},
      {"bad UTF-8 ends the text",
       Audio + ApeTag({Item("Title", "AB\xC3(CD")}),
       true,
       {{Title, "AB"}}},
      {"UTF-8 cut inside a sequence",
       Audio + ApeTag({Item("Title", "AB\xE2\x82")}),
       true,
       {{Title, "AB"}}},
      {"three-byte sequence",
       Audio + ApeTag({Item("Title", "\xE2\x82\xAC 5")}),
       true,
       {{Title, "€ 5"}}},
      {"character beyond 16 bits",
       Audio + ApeTag({Item("Title", "\xF0\x9F\x8E\xB5!")}),
       true,
       {{Title, QString::fromUtf8("\xF0\x9F\x8E\xB5!")}}},
      {"values parted by a zero byte are joined",
       Audio + ApeTag({Item("Artist", "Artist A" + Bytes(1, '\0') + "Artist B")}),
       true,
       {{Artist, "Artist A; Artist B"}}},
      {"a closing zero byte is no further value",
       Audio + ApeTag({Item("Title", "One" + Bytes(2, '\0'))}),
       true,
       {{Title, "One"}}},
      {"control characters stay",
       Audio + ApeTag({Item("Title", "a\x1b]0;x\x07\tb")}),
       true,
       {{Title, "a\x1b]0;x\x07\tb"}}},
      {"empty value", Audio + ApeTag({Item("Title", "")}), true, {}},
      {"value longer than the buffer keeps its first 512 bytes, the next item still reads",
       Audio + ApeTag({Item("Comment", longValue), Item("Title", "Next")}),
       true,
       {{Comment, QString(300, u'x') + "é" + QString(210, u'y')}, {Title, "Next"}}},
  };
  for (const Case &c : cases)
    Check(c);
}

// Each case spoils one figure or byte. The rule is that whatever was read before the fault is
// kept, and that Found follows the footer: a footer that is recognised counts as a tag even if no
// item could be read, as with the negative count.
TEST(ApeTagReader, BrokenTagsGiveLess) {
  const Bytes two = Item("Title", "One") + Item("Artist", "Two");
  // The artist claims 1000 bytes, but only "Tw" and the 32-byte footer follow, so the value would
  // run past the end of the file.
  const Bytes cutValue = Item("Title", "One") + Le32(1000) + Le32(0) + "Artist" + '\0' + "Tw";
  // The size 0xffffffff is -1 when taken as signed, and added to a position in 32 bits it would
  // step one byte back. The item has to be refused, with the title in front of it kept.
  const Bytes hugeValue = Item("Title", "One") + Le32(0xffffffffu) + Le32(0) + "Album" + '\0' + "x";
  // The item takes 4 + 4 + 5 + 1 + 5 = 19 bytes and the footer 32, so the file has 51 bytes. It is
  // a well-formed tag, yet a file this short is expected to give nothing.
  const Bytes shortTag = ApeTag({Item("Title", "Short")});
  // The count of 0x7fffffff must not drive the loop; reading ends where the items do. A tag size
  // of 100000 loses the APE items, while the ID3v1 tag behind them is still read. The key of 300
  // letters has no zero byte behind it, and its tag size is right: 8 + 300 + 32 = 340.
  const std::vector<Case> cases = {
      {"item count larger than the items present",
       Audio + two + Footer(static_cast<std::int32_t>(two.size() + 32), 9),
       true,
       {{Title, "One"}, {Artist, "Two"}}},
      {"huge item count",
       Audio + two + Footer(static_cast<std::int32_t>(two.size() + 32), 0x7fffffff),
       true,
       {{Title, "One"}, {Artist, "Two"}}},
      {"negative item count",
       Audio + two + Footer(static_cast<std::int32_t>(two.size() + 32), -5),
       true,
       {}},
      {"tag size larger than the file", Audio + two + Footer(100000, 2) + Id3v1().Render(), true,
       Plus(Id3v1Plain, {{Genre, "Rock"}})},
      {"negative tag size", Audio + two + Footer(-64, 2), true, {}},
      {"value size running past the end",
       Audio + cutValue + Footer(static_cast<std::int32_t>(cutValue.size() + 32), 2),
       true,
       {{Title, "One"}}},
      {"value size near 4 GiB",
       Audio + hugeValue + Footer(static_cast<std::int32_t>(hugeValue.size() + 32), 2),
       true,
       {{Title, "One"}}},
      {"key with a high-bit byte reads the rest out of step",
       Audio + ApeTag({Item("Ti\xE9tle", "x"), Item("Album", "A")}),
       true,
       {}},
      {"key longer than any tag key",
       Audio + Le32(1) + Le32(0) + Bytes(300, 'K') + Footer(340, 1),
       true,
       {}},
      {"file shorter than 128 bytes holding an APE tag", shortTag, false, {}},
      {"file shorter than 32 bytes", "APETAGEX", false, {}},
      {"empty file", "", false, {}},
      {"footer preamble in lower case",
       Audio + two + "apetagex" + Footer(0, 0).substr(8),
       false,
       {}},
  };
  for (const Case &c : cases)
    Check(c);
}

// Random damage to a file with both tags: at most less is found, and no value can come out
// longer than the buffer allows.
TEST(ApeTagReader, FuzzedTags) {
  const Bytes original =
      Audio +
      ApeTag({Item("Title", "Caf\xC3\xA9"), Item("Artist", "Band"), Item("Track", "3/12"),
              Item("Cover Art (Front)", Bytes(200, '\x99'), 2), Item("Year", "2004")}) +
      WithComment(V11Comment("c", 3)).Render();
  // A fixed seed keeps the 3000 rounds the same on each run, so a reported round can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = original;
    // The rounds take turns: one cuts bytes off the front, one off the end, and one overwrites 1
    // to 6 bytes in place. A cut at the front leaves at least one byte, while a cut at the end may
    // leave an empty file.
    switch (round % 3) {
    case 0:
      bytes = bytes.substr(random() % bytes.size());
      break;
    case 1:
      bytes.resize(random() % bytes.size());
      break;
    default:
      for (int flips = 1 + static_cast<int>(random() % 6); flips > 0; --flips) {
        // Aim most flips at the footer and the item headers.
        const std::size_t tagStart = Audio.size();
        // Half of the picks fall at byte 404 or later, behind the 4 + 400 bytes of audio; the
        // other half may fall anywhere, the tags included.
        const std::size_t at = random() % 2 ? tagStart + random() % (bytes.size() - tagStart)
                                            : random() % bytes.size();
        bytes[at] = static_cast<char>(random());
      }
    }
    const Result result = Read(bytes);
    for (const QString &value : result.Values)
      ASSERT_LE(value.size(), 512) << "round " << round;
  }
}

TEST(ApeTagReader, OtherItemsAndPictures) {
  // The name and its zero byte are part of the item's value but not of the picture; Data is
  // expected to begin behind them.
  const Bytes front = "f.jpg" + Bytes(1, '\0') + "\xFF\xD8\xFF front";
  const Bytes back = "b.png" + Bytes(1, '\0') + "\x89PNG back";
  const Bytes file =
      Audio + ApeTag({Item("Cover Art (Back)", back, 2), Item("Album Artist", "AA"),
                      Item("Composer", "C1" + Bytes(1, '\0') + "C2"), Item("Disc", "1/2"),
                      Item("Cover Art (Front)", front, 2), Item("Title", "T")});
  std::istringstream first(file), second(file);
  TApeTagReader reader;
  TApeTagReader::TValues values;
  // The reader and the values are used again for the second file below, so that a second read on
  // the same reader is tested as well.
  ASSERT_TRUE(reader.ReadTags(
      first, second, {"TITLE", "ARTIST", "TRACKNUMBER", "ALBUM", "COMMENT", "GENRE", "DATE"},
      values));
  EXPECT_EQ(values[0], QStringLiteral("T"));
  // Items outside the seven keys are kept under their key in capitals, with joined values as in
  // the seven. The title and the two pictures must not show up here.
  EXPECT_EQ(reader.OtherItems,
            (std::map<QString, QString>{
                {"ALBUM ARTIST", "AA"}, {"COMPOSER", "C1; C2"}, {"DISC", "1/2"}}));
  // Pictures keep the order of the tag, so the back cover comes first, and Front is what tells
  // them apart.
  ASSERT_EQ(reader.Pictures.size(), 2u);
  EXPECT_EQ(reader.Pictures[0].Data.toStdString(), "\x89PNG back");
  EXPECT_FALSE(reader.Pictures[0].Front);
  EXPECT_EQ(reader.Pictures[1].Data.toStdString(), "\xFF\xD8\xFF front");
  EXPECT_TRUE(reader.Pictures[1].Front);

  // Too large to be carried: the size is known, the bytes are never loaded.
  const Bytes huge = Le32(std::uint32_t(TTagPicture::MaxBytes + 1)) + Le32(2) +
                     "Cover Art (Front)" + Bytes(1, '\0') +
                     Bytes(std::size_t(TTagPicture::MaxBytes + 1), 'p');
  // The tag size includes the oversized picture in full, so the title behind it can be reached
  // only if the reader steps over the right number of bytes.
  const Bytes big = Audio + huge + Item("Title", "After") +
                    Footer(std::int32_t(huge.size() + Item("Title", "After").size() + 32), 2);
  std::istringstream bigFirst(big), bigSecond(big);
  ASSERT_TRUE(reader.ReadTags(
      bigFirst, bigSecond, {"TITLE", "ARTIST", "TRACKNUMBER", "ALBUM", "COMMENT", "GENRE", "DATE"},
      values));
  EXPECT_EQ(values[0], QStringLiteral("After"));
  // One picture and not three: the two from the first file are gone, so each read starts its list
  // anew.
  ASSERT_EQ(reader.Pictures.size(), 1u);
  EXPECT_EQ(reader.Pictures[0].Size, TTagPicture::MaxBytes + 1);
  EXPECT_TRUE(reader.Pictures[0].Data.isEmpty());
}

TEST(ApeTagReader, GenreNames) {
  TApeTagReader reader;
  EXPECT_EQ(reader.GenreNames[0], QStringLiteral("Blues"));
  EXPECT_EQ(reader.GenreNames[17], QStringLiteral("Rock"));
  EXPECT_EQ(reader.GenreNames[79], QStringLiteral("Hard Rock"));
  EXPECT_EQ(reader.GenreNames[133], QStringLiteral("Negerpunk"));
  EXPECT_EQ(reader.GenreNames[147], QStringLiteral("SynthPop"));
  // The list has an entry at 148 that is empty, whereas 0 to 147 must all have a name. This is the
  // edge the ID3v1 cases above rely on.
  EXPECT_TRUE(reader.GenreNames[148].isEmpty());
  for (int i = 0; i < 148; ++i)
    EXPECT_FALSE(reader.GenreNames[static_cast<std::size_t>(i)].isEmpty()) << i;
}

} // namespace
