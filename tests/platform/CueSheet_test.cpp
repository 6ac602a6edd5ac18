// The cue sheet reader: sheets in every text encoding a writer of its day used, where each
// track's samples lie (pregaps, hidden audio, one file per track, data tracks), finding the
// files a sheet names, and every bad sheet refused with its line before any audio is read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/CueSheet.h"

namespace {

using Bytes = std::string;

// The file name endings the reader may pick from when a named file is missing. Album.jpg or
// Album.cue.txt beside the sheet is therefore no substitute for Album.wav.
const QStringList Accepted = {".ape", ".flac", ".wav", ".mp3"};

// Writes the sheet into dir as sheet.cue, and every file it should find there (their
// content does not matter to the reader), and reads it.
TCueSheet ReadIn(const TempDir &dir, const Bytes &sheet,
                 const std::vector<std::string> &files = {"Album.wav"}) {
  // A name may hold a folder, which has to exist before the file can be written. "CD1/Album.wav"
  // needs CD1, and "Album.wav/inside.txt" makes a folder called Album.wav, which one of the bad
  // sheets relies on.
  for (const std::string &file : files) {
    const QString path = dir.qfile(QString::fromStdString(file));
    QDir().mkpath(QFileInfo(path).path());
    WriteTextFile(path.toStdString(), "audio");
  }
  // The sheet lies in the same folder as the files, because the names in it are looked up from
  // where it stands.
  WriteTextFile(dir.file("sheet.cue"), sheet);
  return TCueSheet::FromFile(dir.qfile("sheet.cue"), Accepted);
}

// A sheet's text from lines.
Bytes Lines(const std::vector<Bytes> &lines, const Bytes &end = "\n") {
  Bytes text;
  for (const Bytes &line : lines)
    text += line + end;
  return text;
}

// Where one track is expected to lie. Times are counted in cue frames, 75 to the second, so
// 00:04:10 is 4 * 75 + 10 = 310.
struct TPlace {
  int Number;
  std::string File;   // name in the test's folder
  std::int64_t Start; // frames
  std::int64_t End;   // frames, -1 to the file's end
};

// A valid sheet, the files around it and what reading it should give.
struct TPlacesCase {
  const char *Name;
  Bytes Sheet;
  std::vector<std::string> Files; // made in the folder
  std::vector<TPlace> Expected;
  // An empty list means that the sheet must give no note at all, since the number of notes is
  // compared as well.
  std::vector<QString> Notes; // the start of each note after the sheet's path, in order
};

// A track runs from its INDEX 01 to the INDEX 01 of the next track in the same file, or to the
// file's end. An INDEX 00 moves neither bound: in the first row track 2's pregap starts at
// 00:03:00 (225), yet track 1 runs on to 310. The first track of a file starts at 0 even when its
// INDEX 01 is later, so that no audio is lost. With the pregap at the end of the file before, the
// track still starts at 0 of its own file.
TEST(CueSheet, WhereEachTrackLies) {
  // A track that is not audio yields no entry but still bounds the one before it: INDEX 01
  // 00:09:00 of the data track ends track 2 at 9 * 75 = 675. Its file may be missing without an
  // error. Departures from the sheet's word, such as a substituted file or a gap the audio lacks,
  // are told in Notes and leave the sheet valid.
  const std::vector<TPlacesCase> cases = {
      {"one image, a pregap ends the track before it",
       Lines({"FILE \"Album.wav\" WAVE", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
              "  TRACK 02 AUDIO", "    INDEX 00 00:03:00", "    INDEX 01 00:04:10",
              "  TRACK 03 AUDIO", "    INDEX 01 01:07:74"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, 310}, {2, "Album.wav", 310, 5099}, {3, "Album.wav", 5099, -1}},
       {}},
      {"audio before track 1's INDEX 01 belongs to track 1",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 00 00:00:00", "INDEX 01 00:02:00",
              "TRACK 02 AUDIO", "INDEX 01 00:10:00"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, 750}, {2, "Album.wav", 750, -1}},
       {}},
      {"one file per track",
       Lines({"FILE \"01 One.flac\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00",
              "FILE \"02 Two.mp3\" MP3", "TRACK 02 AUDIO", "INDEX 01 00:00:00",
              "FILE \"03 Three.ape\" WAVE", "TRACK 03 AUDIO", "INDEX 01 00:00:00"}),
       {"01 One.flac", "02 Two.mp3", "03 Three.ape"},
       {{1, "01 One.flac", 0, -1}, {2, "02 Two.mp3", 0, -1}, {3, "03 Three.ape", 0, -1}},
       {}},
      {"one file per track, each pregap at the end of the file before",
       Lines({"FILE \"01.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
              "INDEX 00 03:58:20", "FILE \"02.wav\" WAVE", "INDEX 01 00:00:00"}),
       {"01.wav", "02.wav"},
       {{1, "01.wav", 0, -1}, {2, "02.wav", 0, -1}},
       {}},
      {"one file per track, each pregap at the start of its own",
       Lines({"FILE \"01.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "FILE \"02.wav\" WAVE",
              "TRACK 02 AUDIO", "INDEX 00 00:00:00", "INDEX 01 00:01:30"}),
       {"01.wav", "02.wav"},
       {{1, "01.wav", 0, -1}, {2, "02.wav", 0, -1}},
       {}},
      {"a data track ends the audio before it and is left out",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
              "INDEX 01 00:05:00", "TRACK 03 MODE1/2352", "INDEX 01 00:09:00"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, 375}, {2, "Album.wav", 375, 675}},
       {":6: TRACK 03 MODE1/2352 is not audio and is left out"}},
      {"a data track's own file need not be there",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00",
              "FILE \"data.bin\" BINARY", "TRACK 02 MODE1/2352", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, -1}},
       {":5: TRACK 02 MODE1/2352 is not audio"}},
      {"a sheet written for the WAV beside the FLAC it became",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"Album.flac", "Album.cue.txt", "Album.jpg"},
       {{1, "Album.flac", 0, -1}},
       {":1: \"Album.wav\" is missing; Album.flac is taken in its place"}},
      {"the name in another letter case",
       Lines({"FILE \"ALBUM.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"album.WAV"},
       {{1, "album.WAV", 0, -1}},
       {}},
      {"a name written with a Windows drive and folder",
       Lines({"FILE \"C:\\Rips\\Some Album\\Album.wav\" WAVE", "TRACK 01 AUDIO",
              "INDEX 01 00:00:00"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, -1}},
       {}},
      {"a folder beside the sheet, written with a backslash",
       Lines({"FILE \"CD1\\Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"CD1/Album.wav"},
       {{1, "CD1/Album.wav", 0, -1}},
       {}},
      {"an unquoted name with blanks",
       Lines({"FILE My Album.wav WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"My Album.wav"},
       {{1, "My Album.wav", 0, -1}},
       {}},
      {"a name without the word for its kind",
       Lines({"FILE \"Album.wav\"", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, -1}},
       {}},
      {"minutes past 99 in a long image, inner indexes, gaps the audio lacks",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "PREGAP 00:02:00", "INDEX 01 00:00:00",
              "INDEX 02 50:00:00", "TRACK 02 AUDIO", "INDEX 01 100:00:00", "POSTGAP 00:01:00"}),
       {"Album.wav"},
       {{1, "Album.wav", 0, 450000}, {2, "Album.wav", 450000, -1}},
       {":3: PREGAP 00:02:00 of track 01 is not in the audio", ":8: POSTGAP 00:01:00 of track 02"}},
  };
  for (const TPlacesCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new folder for each row, or the files of one row could stand in for those missing in the
    // next.
    const TempDir dir;
    const TCueSheet sheet = ReadIn(dir, c.Sheet, c.Files);
    // The checks that end the test come before the indexing that depends on them: the sheet must
    // be valid and the counts equal before Tracks[i] is read.
    ASSERT_TRUE(sheet.IsValid()) << sheet.Error.toStdString();
    ASSERT_EQ(sheet.Tracks.size(), c.Expected.size());
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      const TCueTrack &track = sheet.Tracks[i];
      const TPlace &want = c.Expected[i];
      SCOPED_TRACE(want.Number);
      EXPECT_EQ(track.Number, want.Number);
      // File is an index into sheet.Files, so its range is checked before it is used.
      ASSERT_GE(track.File, 0);
      ASSERT_LT(track.File, sheet.Files.size());
      // The path must carry the name found on disk, not the one in the sheet: ALBUM.wav in the
      // sheet gives album.WAV here.
      EXPECT_EQ(sheet.Files[track.File], dir.qfile(QString::fromStdString(want.File)));
      EXPECT_EQ(track.Start.PerSecond, 75u);
      EXPECT_EQ(track.Start.Units, want.Start);
      // End is empty for a track that runs to the end of its file, because the sheet alone does
      // not tell how long the file is. The row writes that as -1.
      EXPECT_EQ(track.End ? track.End->Units : -1, want.End);
    }
    ASSERT_EQ(sheet.Notes.size(), static_cast<qsizetype>(c.Notes.size()))
        << sheet.Notes.join('\n').toStdString();
    // Only the beginning is compared, so a row may leave out the rest of a long note.
    for (std::size_t i = 0; i < c.Notes.size(); ++i)
      EXPECT_TRUE(sheet.Notes[qsizetype(i)].startsWith(dir.qfile("sheet.cue") + c.Notes[i]))
          << sheet.Notes[qsizetype(i)].toStdString();
  }
}

// A sheet that must be refused, the files around it and the message expected.
struct TBadCase {
  const char *Name;
  Bytes Sheet;
  std::vector<std::string> Files;
  // Compared as a beginning, so a row may stop after the part that matters to it.
  QString Error; // after the sheet's path
};

// The line named is the one that breaks the rule, which for a wrong order is the later of the two.
// A track without INDEX 01 has no such line, so its TRACK line is named instead. Faults of the
// sheet as a whole, such as no AUDIO track, come without a line number.
TEST(CueSheet, BadSheetsAreRefusedWithTheirLine) {
  const Bytes head = Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO"});
  // One frame is enough to break the order: 00:09:74 is frame 749 and 00:10:00 is frame 750. When
  // two files could replace a missing one, the reader refuses to choose. The row that is no sheet
  // gives its length of 16, because its text holds zero bytes that would otherwise end it early.
  const std::vector<TBadCase> cases = {
      {"a file that is missing",
       Lines({"TITLE \"x\"", "FILE \"Gone.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       ":2: the file \"Gone.wav\" is missing"},
      {"a missing file two others could stand for",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"Album.ape", "Album.flac"},
       ":1: the file \"Album.wav\" is missing, and Album.ape, Album.flac could each stand for it"},
      {"the second of two files missing",
       Lines({"FILE \"01.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "FILE \"02.wav\" WAVE",
              "TRACK 02 AUDIO", "INDEX 01 00:00:00"}),
       {"01.wav"},
       ":4: the file \"02.wav\" is missing"},
      {"a folder of the name is no file",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"Album.wav/inside.txt"},
       ":1: the file \"Album.wav\" is missing"},
      {"a title's quote not closed",
       head + Lines({"  TITLE \"Open", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       ":3: the double quote is not closed"},
      {"a file name's quote not closed",
       Lines({"FILE \"Album.wav WAVE"}),
       {"Album.wav"},
       ":1: the double quote is not closed"},
      {"a time of two parts",
       head + Lines({"INDEX 01 00:00"}),
       {"Album.wav"},
       ":3: INDEX 01 needs a time as mm:ss:ff (75 frames a second)"},
      {"seconds past 59", head + Lines({"INDEX 01 00:60:00"}), {"Album.wav"}, ":3: INDEX 01 needs"},
      {"frames past 74", head + Lines({"INDEX 01 00:00:75"}), {"Album.wav"}, ":3: INDEX 01 needs"},
      {"a time in seconds", head + Lines({"INDEX 01 1.5"}), {"Album.wav"}, ":3: INDEX 01 needs"},
      {"a time with a sign",
       head + Lines({"INDEX 01 -0:00:00"}),
       {"Album.wav"},
       ":3: INDEX 01 needs"},
      {"no time", head + Lines({"INDEX 01"}), {"Album.wav"}, ":3: INDEX 01 needs"},
      {"an index number that is no number",
       head + Lines({"INDEX A 00:00:00"}),
       {"Album.wav"},
       ":3: INDEX needs a number from 0 to 99"},
      {"a bad gap",
       head + Lines({"PREGAP 2s", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       ":3: PREGAP needs a time"},
      {"a track number of 0",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 00 AUDIO"}),
       {"Album.wav"},
       ":2: TRACK needs a number from 1 to 99"},
      {"a track number of 100",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 100 AUDIO"}),
       {"Album.wav"},
       ":2: TRACK needs a number from 1 to 99"},
      {"a track without type",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01"}),
       {"Album.wav"},
       ":2: TRACK 01 has no type"},
      {"a track before any file",
       Lines({"TRACK 01 AUDIO", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       ":1: TRACK 01 comes before any FILE"},
      {"an index before any track",
       Lines({"FILE \"Album.wav\" WAVE", "INDEX 01 00:00:00"}),
       {"Album.wav"},
       ":2: INDEX 01 comes before any TRACK"},
      {"a file without a name", Lines({"FILE \"\" WAVE"}), {"Album.wav"}, ":1: FILE names no file"},
      {"a track starting before the one before it",
       head + Lines({"INDEX 01 00:10:00", "TRACK 02 AUDIO", "INDEX 01 00:09:74"}),
       {"Album.wav"},
       ":5: INDEX 01 of TRACK 02 (00:09:74) comes before INDEX 01 of TRACK 01 (00:10:00)"},
      {"a pregap before the start of the track before",
       head +
           Lines({"INDEX 01 00:10:00", "TRACK 02 AUDIO", "INDEX 00 00:05:00", "INDEX 01 00:12:00"}),
       {"Album.wav"},
       ":5: INDEX 00 of TRACK 02 (00:05:00) comes before INDEX 01 of TRACK 01 (00:10:00)"},
      {"a start before its own pregap",
       head +
           Lines({"INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 00 00:05:00", "INDEX 01 00:04:00"}),
       {"Album.wav"},
       ":6: INDEX 01 of TRACK 02 (00:04:00) comes before INDEX 00 of TRACK 02 (00:05:00)"},
      {"two tracks starting at once",
       head + Lines({"INDEX 01 00:03:00", "TRACK 02 AUDIO", "INDEX 01 00:03:00"}),
       {"Album.wav"},
       ":5: TRACK 02 starts where TRACK 01 starts (00:03:00)"},
      {"index numbers that fall",
       head + Lines({"INDEX 01 00:00:00", "INDEX 00 00:01:00"}),
       {"Album.wav"},
       ":4: INDEX 00 of TRACK 01 follows INDEX 01"},
      {"track numbers that fall",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 02 AUDIO", "INDEX 01 00:00:00", "TRACK 01 AUDIO",
              "INDEX 01 00:01:00"}),
       {"Album.wav"},
       ":4: TRACK 01 follows TRACK 02"},
      {"a track with no start",
       head + Lines({"INDEX 00 00:00:00", "TRACK 02 AUDIO"}),
       {"Album.wav"},
       ":2: TRACK 01 has no INDEX 01"},
      {"a track with marks but no start",
       head + Lines({"INDEX 00 00:00:00", "INDEX 02 00:01:00"}),
       {"Album.wav"},
       ":2: TRACK 01 has no INDEX 01"},
      {"no audio track",
       Lines({"FILE \"x.bin\" BINARY", "TRACK 01 MODE1/2352", "INDEX 01 00:00:00"}),
       {},
       ": the sheet holds no AUDIO track"},
      {"no tracks at all", Lines({"REM just a remark"}), {}, ": the sheet holds no AUDIO track"},
      {"not a sheet", Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}, ": the sheet holds no"},
  };
  for (const TBadCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TempDir dir;
    const TCueSheet sheet = ReadIn(dir, c.Sheet, c.Files);
    EXPECT_FALSE(sheet.IsValid());
    EXPECT_TRUE(sheet.Error.startsWith(dir.qfile("sheet.cue") + c.Error))
        << sheet.Error.toStdString();
    // A refused sheet keeps nothing of what was read before the fault, so a caller can't work with
    // half of it.
    EXPECT_TRUE(sheet.Tracks.empty());
    EXPECT_TRUE(sheet.Files.empty());
    // Cut passes the reading error on, even with no audio given. Its caller thus sees the first
    // cause and not a complaint about the number of lengths.
    EXPECT_EQ(sheet.Cut({}).Error, sheet.Error);
  }
}

// Both are refused before any line is looked at, so the messages carry no line number.
TEST(CueSheet, AnUnreadableOrHugeSheetIsRefused) {
  const TempDir dir;
  const TCueSheet missing = TCueSheet::FromFile(dir.qfile("none.cue"), Accepted);
  EXPECT_TRUE(missing.Error.startsWith(dir.qfile("none.cue") + ": can't be read"))
      << missing.Error.toStdString();
  // Two MiB of blanks hold no track, so the message about the size shows that the size was checked
  // before the content.
  WriteTextFile(dir.file("huge.cue"), Bytes(2 << 20, ' '));
  EXPECT_EQ(TCueSheet::FromFile(dir.qfile("huge.cue"), Accepted).Error,
            dir.qfile("huge.cue") + ": too large for a cue sheet");
}

// Disc tags stand before the first TRACK, and what follows a TRACK belongs to that track. A track
// without a performer or songwriter takes the disc's, but a missing title stays empty. The sheet
// also mixes upper and lower case commands and quoted and bare values, and ends its lines with a
// carriage return, which must not cling to values such as 1980.
TEST(CueSheet, DiscAndTrackTags) {
  const TempDir dir;
  const TCueSheet sheet = ReadIn(dir, Lines({"REM GENRE \"Hard Rock\"",
                                             "REM DATE 1980",
                                             "REM DISCID 860B640B",
                                             "REM COMMENT \"Ripped twice\"",
                                             "REM DISCNUMBER 2",
                                             "REM TOTALDISCS 3",
                                             "PERFORMER \"Motörhead\"",
                                             "SONGWRITER \"Lemmy\"",
                                             "TITLE \"Ace of Spades\"",
                                             "CATALOG 0000000000000",
                                             "FILE \"Album.wav\" WAVE",
                                             "  TRACK 01 AUDIO",
                                             "    TITLE \"Ace of Spades\"",
                                             "    ISRC GBAAA8000001",
                                             "    FLAGS DCP",
                                             "    INDEX 01 00:00:00",
                                             "  track 02 audio",
                                             "    title Love Me Like a Reptile",
                                             "    performer \"Guest \"Fast\" Eddie\"",
                                             "    SONGWRITER \"Clarke\"",
                                             "    REM COMMENT \"not the disc's\"",
                                             "    index 01 02:49:00",
                                             "  TRACK 04 AUDIO",
                                             "    INDEX 01 05:10:00"},
                                            "\r\n"));
  ASSERT_TRUE(sheet.IsValid()) << sheet.Error.toStdString();
  EXPECT_EQ(sheet.Disc.Title, "Ace of Spades");
  EXPECT_EQ(sheet.Disc.Performer, "Motörhead");
  EXPECT_EQ(sheet.Disc.Songwriter, "Lemmy");
  EXPECT_EQ(sheet.Disc.Genre, "Hard Rock");
  EXPECT_EQ(sheet.Disc.Date, "1980");
  // The second COMMENT stands inside track 2 and must not replace the disc's.
  EXPECT_EQ(sheet.Disc.Comment, "Ripped twice");
  EXPECT_EQ(sheet.Disc.DiscNumber, "2");
  EXPECT_EQ(sheet.Disc.TotalDiscs, "3");
  ASSERT_EQ(sheet.Tracks.size(), 3u);
  // Three tracks are listed, but the last has the number 4, and that number is the total.
  EXPECT_EQ(sheet.TotalTracks, 4);
  EXPECT_EQ(sheet.Tracks[0].Title, "Ace of Spades");
  // Track 1 names no performer of its own, so this is the disc's.
  EXPECT_EQ(sheet.Tracks[0].Performer, "Motörhead");
  EXPECT_EQ(sheet.Tracks[0].Songwriter, "Lemmy");
  EXPECT_EQ(sheet.Tracks[1].Number, 2);
  EXPECT_EQ(sheet.Tracks[1].Title, "Love Me Like a Reptile");
  // The value reaches from the first quote of the line to the last, so quotes in between stay part
  // of it.
  EXPECT_EQ(sheet.Tracks[1].Performer, "Guest \"Fast\" Eddie");
  EXPECT_EQ(sheet.Tracks[1].Songwriter, "Clarke");
  EXPECT_EQ(sheet.Tracks[1].Line, 22);
  EXPECT_EQ(sheet.Tracks[2].Number, 4);
  // The disc's title is no fallback: it would pass for the name of a song.
  EXPECT_TRUE(sheet.Tracks[2].Title.isEmpty());
}

// The same sheet as bytes in one encoding; the expected text is shared by the rows.
struct TEncodingCase {
  const char *Name;
  Bytes Sheet;
};

// The sheet's text in UTF-16 code units, in either byte order, after its mark.
Bytes Utf16(const QString &text, bool bigEndian) {
  Bytes out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text.toStdU16String()) {
    // The unit is split by value, so the result does not depend on the byte order of the machine.
    // The euro sign, 0x20AC, gives 0x20 and 0xAC.
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    // The braces build a string of exactly two bytes. That matters for plain letters, whose high
    // byte is zero: P becomes 00 50 or 50 00.
    out += bigEndian ? Bytes{high, low} : Bytes{low, high};
  }
  return out;
}

// The encoding has to be told from the bytes alone. The two UTF-16 sheets and one UTF-8 sheet
// begin with a mark, the other two do not.
TEST(CueSheet, EveryEncodingOfItsDay) {
  const QString text = QString::fromUtf8(
      Lines({"PERFORMER \"Beyoncé\"", "TITLE \"Motörhead € “Live”\"", "FILE \"Album.wav\" WAVE",
             "TRACK 01 AUDIO", "TITLE \"Café\"", "INDEX 01 00:00:00"})
          .c_str());
  // In the last row 0xE9 is followed by a quote, which can't be valid UTF-8, so the sheet has to
  // be read another way. The bytes 0x80, 0x93 and 0x94 are the euro sign and curly quotes in
  // Windows-1252 but control codes in Latin-1, so they tell those two apart.
  const std::vector<TEncodingCase> cases = {
      {"UTF-8", text.toStdString()},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toStdString()},
      {"UTF-16 little-endian", Utf16(text, false)},
      {"UTF-16 big-endian", Utf16(text, true)},
      {"Windows-1252",
       "PERFORMER \"Beyonc\xE9\"\nTITLE \"Mot\xF6rhead \x80 \x93Live\x94\"\n"
       "FILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Caf\xE9\"\n"
       "INDEX 01 00:00:00\n"},
  };
  for (const TEncodingCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TempDir dir;
    const TCueSheet sheet = ReadIn(dir, c.Sheet);
    ASSERT_TRUE(sheet.IsValid()) << sheet.Error.toStdString();
    EXPECT_EQ(sheet.Disc.Performer, QStringLiteral("Beyoncé"));
    // The curly quotes are part of the title; just the straight ones enclose a value.
    EXPECT_EQ(sheet.Disc.Title, QStringLiteral("Motörhead € “Live”"));
    ASSERT_EQ(sheet.Tracks.size(), 1u);
    EXPECT_EQ(sheet.Tracks[0].Title, QStringLiteral("Café"));
    EXPECT_EQ(sheet.Files, QStringList{dir.qfile("Album.wav")});
  }
}

// The name has to be decoded before the file is looked for: the sheet holds the single byte 0xF6,
// while the file is made from a name in UTF-8.
TEST(CueSheet, AFileNameInWindows1252) {
  const TempDir dir;
  const TCueSheet sheet =
      ReadIn(dir, "FILE \"Mot\xF6rhead.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
             {"Motörhead.wav"});
  ASSERT_TRUE(sheet.IsValid()) << sheet.Error.toStdString();
  EXPECT_EQ(sheet.Files, QStringList{dir.qfile("Motörhead.wav")});
}

// FromEmbedded takes text instead of a path, and the tracks lie in the audio file it is given,
// whatever name the sheet's FILE line holds.
TEST(CueSheet, AnEmbeddedSheetIsItsAudiosOwn) {
  const QString audio = "/music/Album.flac"; // an embedded sheet never looks for its FILE
  const TCueSheet sheet = TCueSheet::FromEmbedded(
      QString::fromUtf8(
          Lines({"\xEF\xBB\xBFTITLE \"A\"", "FILE \"CDImage.wav\" WAVE", "TRACK 01 AUDIO",
                 "INDEX 01 00:00:00", "TRACK 02 AUDIO", "INDEX 00 00:01:00", "INDEX 01 00:02:00"})
              .c_str()),
      audio);
  ASSERT_TRUE(sheet.IsValid()) << sheet.Error.toStdString();
  EXPECT_EQ(sheet.Disc.Title, "A");
  // CDImage.wav does not show up here, nor is it reported missing.
  EXPECT_EQ(sheet.Files, QStringList{audio});
  ASSERT_EQ(sheet.Tracks.size(), 2u);
  // INDEX 01 at 00:02:00 is 2 * 75 = 150 frames; the INDEX 00 before it is not the start.
  EXPECT_EQ(sheet.Tracks[1].Start.Units, 150);

  // Without a FILE line the tracks still have a file, the audio itself. The same text as a sheet
  // of its own is refused, because TRACK 01 would come before any FILE.
  const TCueSheet bare = TCueSheet::FromEmbedded(
      "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
      "INDEX 01 00:30:00\n",
      audio);
  ASSERT_TRUE(bare.IsValid()) << bare.Error.toStdString();
  EXPECT_EQ(bare.Files, QStringList{audio});
  EXPECT_EQ(bare.Tracks.size(), 2u);

  // The second FILE is refused on its own line, even though no track follows it.
  const TCueSheet two = TCueSheet::FromEmbedded(
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\n", audio);
  EXPECT_EQ(two.Error, audio +
                           " (its cue sheet):4: a sheet inside its audio file names one "
                           "file only");
  // The order of tracks is checked as in a sheet file. There is no path of a sheet to name, so the
  // message starts with the audio's path and says that its cue sheet is meant.
  const TCueSheet late = TCueSheet::FromEmbedded(
      "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", audio);
  EXPECT_EQ(late.Error, audio +
                            " (its cue sheet):4: TRACK 02 starts where TRACK 01 starts "
                            "(00:00:00)");
}

// A valid sheet joined with the rate and length of its audio, and the sample ranges or the error
// that follow.
struct TCutCase {
  const char *Name;
  Bytes Sheet;
  std::vector<std::string> Files;
  // One entry for each file of the sheet, in the sheet's order: samples a second, then the number
  // of samples.
  std::vector<TCueAudio> Audio;
  // In samples of the track's own file. End is the first sample after the track, so it equals the
  // next track's Start and no sample is lost or taken twice.
  std::vector<TCueRange> Expected;
  QString Error; // after the sheet's path; empty when the audio fits
};

// Cut turns frames into samples once the audio is known. Where a frame is no whole number of
// samples, each mark is rounded from the start of the file, so errors don't add up: at 8000 Hz
// frame 1 is 106.67 and becomes 107, frame 2 is 213.33 and becomes 213, not 214.
TEST(CueSheet, SamplesAtEachRate) {
  // Track 1 has its INDEX 01 at frame 1, yet its range starts at sample 0, because the audio
  // before it belongs to it.
  const Bytes image =
      Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:01", "TRACK 02 AUDIO",
             "INDEX 00 00:02:00", "INDEX 01 00:02:37", "TRACK 03 AUDIO", "INDEX 01 01:00:02"});
  // Track 2 has its pregap at the end of 01.wav, so both files matter to it: 02.flac holds its
  // range, and 01.wav has to be long enough for the INDEX 00.
  const Bytes perTrack =
      Lines({"FILE \"01.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
             "INDEX 00 00:03:00", "FILE \"02.flac\" WAVE", "INDEX 01 00:00:00"});
  // 00:02:37 is 187 frames, 01:00:02 is 4502.
  const std::vector<TCutCase> cases = {
      {"44.1 kHz: 588 samples a frame",
       image,
       {"Album.wav"},
       {{44100, 3000000}},
       {{0, 187 * 588}, {187 * 588, 4502 * 588}, {4502 * 588, 3000000}},
       {}},
      {"48 kHz: 640 samples a frame",
       image,
       {"Album.wav"},
       {{48000, 3000000}},
       {{0, 187 * 640}, {187 * 640, 4502 * 640}, {4502 * 640, 3000000}},
       {}},
      {"32 kHz: the nearest sample (426.67 a frame)",
       image,
       {"Album.wav"},
       {{32000, 2000000}},
       {{0, 79787}, {79787, 1920853}, {1920853, 2000000}},
       {}},
      {"22.05 kHz and 8 kHz, rounding down and up",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
              "INDEX 01 00:00:01", "TRACK 03 AUDIO", "INDEX 01 00:00:02"}),
       {"Album.wav"},
       {{8000, 1000}},
       {{0, 107}, {107, 213}, {213, 1000}},
       {}},
      {"one file per track, each its own rate and length",
       perTrack,
       {"01.wav", "02.flac"},
       {{44100, 500000}, {48000, 300000}},
       {{0, 500000}, {0, 300000}},
       {}},
      {"an index at the audio's end",
       image,
       {"Album.wav"},
       {{44100, 4502 * 588}},
       {},
       ":8: INDEX 01 of TRACK 03 (01:00:02) lies past the end of Album.wav (01:00:02)"},
      {"an index past the audio's end",
       image,
       {"Album.wav"},
       {{48000, 100000}},
       {},
       ":6: INDEX 01 of TRACK 02 (00:02:37) lies past the end of Album.wav (00:02:06)"},
      {"a pregap past the end of the file before",
       perTrack,
       {"01.wav", "02.flac"},
       {{44100, 100000}, {44100, 300000}},
       {},
       ":5: INDEX 00 of TRACK 02 (00:03:00) lies past the end of 01.wav (00:02:20)"},
      {"a track that holds no sample at a low rate",
       Lines({"FILE \"Album.wav\" WAVE", "TRACK 01 AUDIO", "INDEX 01 00:00:00", "TRACK 02 AUDIO",
              "INDEX 01 00:00:01", "TRACK 03 AUDIO", "INDEX 01 00:01:00"}),
       {"Album.wav"},
       {{10, 1000}},
       {},
       ":3: TRACK 01 holds no sample at 10 Hz"},
      {"an unknown rate", image, {"Album.wav"}, {{0, 1000}}, {}, ": the length of "},
      {"lengths for the wrong number of files",
       image,
       {"Album.wav"},
       {{44100, 1000}, {44100, 1000}},
       {},
       ": the lengths of 2 files are given for 1"},
  };
  for (const TCutCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TempDir dir;
    const TCueSheet sheet = ReadIn(dir, c.Sheet, c.Files);
    // The sheet itself must be good in the failing rows too, so that their error can come from the
    // audio alone.
    ASSERT_TRUE(sheet.IsValid()) << sheet.Error.toStdString();
    const TCueCut cut = sheet.Cut(c.Audio);
    if (!c.Error.isEmpty()) {
      EXPECT_TRUE(cut.Error.startsWith(dir.qfile("sheet.cue") + c.Error))
          << cut.Error.toStdString();
      // One bad mark drops the ranges of the other tracks as well, so a caller never cuts part of
      // a disc.
      EXPECT_TRUE(cut.Ranges.empty());
      continue;
    }
    EXPECT_TRUE(cut.Error.isEmpty()) << cut.Error.toStdString();
    // Equal counts are needed before the ranges are compared by index.
    ASSERT_EQ(cut.Ranges.size(), c.Expected.size());
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(cut.Ranges[i].Start, c.Expected[i].Start) << i;
      EXPECT_EQ(cut.Ranges[i].End, c.Expected[i].End) << i;
    }
  }
}

// Sample gives the sample nearest to a time at a rate. Units times the rate can need far more than
// 64 bits, so the largest values are tried beside everyday ones. PerSecond need not be 75: a time
// may also be counted in samples of another rate.
TEST(CueTime, SamplesNeverOverflow) {
  EXPECT_EQ((TCueTime{1, 75}.Sample(44100)), 588);
  EXPECT_EQ((TCueTime{123457, 48000}.Sample(48000)), 123457);
  // One second stays one second: 48000 units at 48000 a second become 44100 samples.
  EXPECT_EQ((TCueTime{48000, 48000}.Sample(44100)), 44100);
  EXPECT_EQ((TCueTime{1, 48000}.Sample(96000)), 2);
  // The true result is far beyond 64 bits, so it stops at the largest value instead of wrapping to
  // a negative one.
  EXPECT_EQ((TCueTime{INT64_MAX, 75}.Sample(UINT32_MAX)), INT64_MAX);
  // The exact quotient lies a hair above 9223372034707292157.5, so it rounds up. A double has too
  // few digits to show that.
  EXPECT_EQ((TCueTime{INT64_MAX - 1, UINT32_MAX}.Sample(UINT32_MAX - 1)),
            9223372034707292158); // the nearest, half a sample up
  // A time with no rate gives 0 rather than a division by zero.
  EXPECT_EQ((TCueTime{5, 0}.Sample(44100)), 0);
  EXPECT_EQ((TCueTime{4502, 75}.Text()), "01:00:02");
  // Units of another rate are shown as cue time too: 441000 at 44100 a second is 10 seconds.
  EXPECT_EQ((TCueTime{441000, 44100}.Text()), "00:10:00");
  // Minutes grow past two digits and don't turn into hours.
  EXPECT_EQ((TCueTime{100 * 60 * 75, 75}.Text()), "100:00:00");
  // Samples are turned into cue frames, even for a count whose product with 75 does not fit in 64
  // bits.
  EXPECT_EQ(TCueTime::OfSamples(INT64_MAX, 1).PerSecond, 75u);
}

} // namespace
