// neroAacTag.exe run as a child process on files our encoder made.
#include "ToolTesting.h"
#include "CaseName.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the tagger as a separate program on small files encoded for the purpose, and judges it by
// its exit code, its output and what outside readers then find in the file. Apart from the test of
// missing and foreign files, each test encodes generated WAVs with Encoded, changes the result
// through Tag or a killed run, and reads it back with probes and tag readers. What must survive,
// such as audio packets or the whole file's bytes, is read before tagging, because the tagger
// changes the file under its own name. Each test works in its own temporary folder, so a folder
// listing also shows leftovers. Two parameter tables hold the rules for file-level tags and the
// refusals.
const std::string Tagger = BuiltProgram("neroAacTag.exe");

// An encoded file with one chapter per length given.
std::string Encoded(const TempDir &dir, const std::vector<int64_t> &lengths,
                    const std::string &name = "t.m4a") {
  // The lengths are sample frames of 44.1 kHz stereo, and each becomes an input of its own. Inputs
  // are joined in order, so {30000, 20000, 10000} gives three chapters and 60000 frames of audio.
  std::vector<std::string> argv = {BuiltProgram("neroAacEnc.exe"), "-cbr", "96000"};
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::string in = dir.file("in" + std::to_string(i) + ".wav");
    MakeWav(in, 44100, 2, lengths[i]);
    argv.insert(argv.end(), {"-if", in});
  }
  argv.insert(argv.end(), {"-of", dir.file(name)});
  ProgramResult r = RunProgram(argv);
  // A fatal assertion can't be used in a function that returns a value, so a failed encoding is
  // recorded here and the caller goes on with the path.
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return dir.file(name);
}

// The order of params matters: a -meta or -cover belongs to the -chapter:N before it, and a -meta
// ahead of the first -chapter belongs to the whole file. The list is therefore passed on exactly
// as given.
ProgramResult Tag(const std::string &file, const std::vector<std::string> &params) {
  std::vector<std::string> argv = {Tagger, file};
  argv.insert(argv.end(), params.begin(), params.end());
  return RunProgram(argv);
}

} // namespace

TEST(ToolTagger, WritesTagsAndChapterTitlesAndKeepsTheAudioBitForBit) {
  TempDir dir;
  const std::string file = Encoded(dir, {30000, 20000, 10000});
  // Both readings have to come before the tagging, as the file is changed under the same path.
  const QJsonObject before = Probe(file);
  const std::string packets = AudioPackets(file);

  // The keys are spelled in mixed case on purpose of the check: ARTIST and album in chapter 1 must
  // match Artist and Album in the others, or the shared values below would not be found. Chapter 2
  // gets no title, and Genre is given empty.
  ProgramResult r =
      Tag(file, {"-chapter:1", "-meta:Title=Ünïcødé 一", "-meta:ARTIST=Band", "-meta:album=Live",
                 "-meta:Track=3/12", "-meta:Year=1999", "-meta:Genre=", "-chapter:2",
                 "-meta:Artist=Band", "-meta:Album=Live", "-chapter:3", "-meta:Title=Third",
                 "-meta:Artist=Band", "-meta:Album=Live", "-meta:Comment=c"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;

  const QJsonObject after = Probe(file);
  EXPECT_EQ(AudioPackets(file), packets);
  EXPECT_EQ(AudioDurationTs(after), 60000);
  EXPECT_EQ(ChapterStartsSeconds(after), ChapterStartsSeconds(before));
  // iTunSMPB tells players how much to trim for gapless playback, so a changed value would alter
  // what is heard even with identical packets.
  EXPECT_EQ(FormatTag(after, "iTunSMPB"), FormatTag(before, "iTunSMPB"));
  // Chapter 2 was given no title and keeps the name it had from the encoder.
  EXPECT_EQ(ChapterTitles(after), (std::vector<std::string>{"Ünïcødé 一", "Chapter 2", "Third"}));
  // Both chapter lists carry the titles.
  int rows = 0;
  for (const auto &line : MediaInfoLines(file))
    rows +=
        line.find(": Ünïcødé 一") != std::string::npos || line.find(": Third") != std::string::npos;
  // Two searched titles in two lists make four rows; three would mean that one list missed a
  // title.
  EXPECT_EQ(rows, 4);
  // Several chapters: what they share, titled by the shared album.
  EXPECT_EQ(FormatTag(after, "title"), "Live");
  // Artist and album are the same in all three chapters and so reach the file. Track stands only
  // in chapter 1 and comment only in chapter 3, so neither is shared and both must be absent.
  EXPECT_EQ(FormatTag(after, "artist"), "Band");
  EXPECT_EQ(FormatTag(after, "album"), "Live");
  EXPECT_EQ(FormatTag(after, "track"), "");
  EXPECT_EQ(FormatTag(after, "comment"), "");
  // The check passes on silence: anything the decoder reports makes the output non-empty.
  EXPECT_EQ(DecodeCheck(file).Output, "");
}

// One row of the table: a file of Chapters equal chapters, tagged with Before if there is any and
// then with Params. Only the keys in Expected are compared, so a tag that must not appear has to
// be listed with "".
struct FileTagCase {
  const char *Name;
  int Chapters;
  std::vector<std::string> Params;
  std::map<std::string, std::string> Expected; // ffprobe format tags; "" means absent
  std::vector<std::string> Before = {};        // an earlier run's parameters
};

class ToolTaggerFileTags : public testing::TestWithParam<FileTagCase> {};

TEST_P(ToolTaggerFileTags, FollowTheChapters) {
  TempDir dir;
  // The parentheses matter: they make Chapters copies of 5000, where braces would make a list of
  // two lengths, Chapters and 5000.
  const std::string file = Encoded(dir, std::vector<int64_t>(GetParam().Chapters, 5000));
  if (!GetParam().Before.empty()) {
    // Stops the case if the earlier run fails, since the second run would then start from a file
    // without the tags it is meant to meet.
    ASSERT_EQ(Tag(file, GetParam().Before).ExitCode, 0);
  }
  ProgramResult r = Tag(file, GetParam().Params);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  const QJsonObject probe = Probe(file);
  for (const auto &[key, value] : GetParam().Expected)
    EXPECT_EQ(FormatTag(probe, key), value) << key;
}

// The rows pin how chapter values become file values. Number and total join: 3 and 12 give "3/12",
// a total alone "0/12", while "3/9" ignores a separate 12. With several chapters a track number is
// dropped even when shared, and even one from an earlier run, unless given for the whole file; a
// shared disc number stays. Gains are rounded, "+1.234 DB" to "1.23 dB", and peaks get six
// decimals. iTunNORM follows the track values, not the album's: it is the same string in the row
// whose album gain differs. Several chapters take the shared album loudness as their track
// loudness.
INSTANTIATE_TEST_SUITE_P(
    Rules, ToolTaggerFileTags,
    testing::Values(
        FileTagCase{"one_chapter_gives_its_values",
                    1,
                    {"-chapter:1", "-meta:Title=Song", "-meta:Track=3/12", "-meta:Year=2001",
                     "-meta:Genre=Jazz"},
                    {{"title", "Song"}, {"track", "3/12"}, {"date", "2001"}, {"genre", "Jazz"}}},
        FileTagCase{"no_shared_album_takes_the_first_title",
                    2,
                    {"-chapter:1", "-meta:Title=A", "-meta:Artist=X", "-chapter:2", "-meta:Title=B",
                     "-meta:Artist=Y"},
                    {{"title", "A"}, {"artist", ""}}},
        FileTagCase{"file_level_values_win",
                    2,
                    {"-meta:Title=Whole", "-chapter:1", "-meta:Title=A", "-meta:Album=L",
                     "-chapter:2", "-meta:Title=B", "-meta:Album=L"},
                    {{"title", "Whole"}, {"album", "L"}}},
        FileTagCase{
            "numbers_with_their_totals_album_artist_and_composer",
            1,
            {"-chapter:1", "-meta:Track=3", "-meta:TrackTotal=12", "-meta:Disc=1",
             "-meta:DiscTotal=2", "-meta:AlbumArtist=Various", "-meta:Composer=C"},
            {{"track", "3/12"}, {"disc", "1/2"}, {"album_artist", "Various"}, {"composer", "C"}}},
        FileTagCase{"several_chapters_give_what_they_share",
                    2,
                    {"-chapter:1", "-meta:AlbumArtist=Various", "-meta:Composer=C1", "-meta:Disc=1",
                     "-meta:DiscTotal=2", "-chapter:2", "-meta:AlbumArtist=Various",
                     "-meta:Composer=C2", "-meta:Disc=1", "-meta:DiscTotal=2"},
                    {{"album_artist", "Various"}, {"composer", ""}, {"disc", "1/2"}}},
        FileTagCase{"a_total_without_its_number",
                    1,
                    {"-chapter:1", "-meta:TrackTotal=12", "-meta:DiscTotal=3"},
                    {{"track", "0/12"}, {"disc", "0/3"}}},
        FileTagCase{"several_chapters_hold_no_track_number_nor_total",
                    2,
                    {"-chapter:1", "-meta:Track=1", "-meta:TrackTotal=2", "-meta:DiscTotal=3",
                     "-chapter:2", "-meta:Track=2", "-meta:TrackTotal=2", "-meta:DiscTotal=3"},
                    {{"track", ""}, {"disc", "0/3"}}},
        FileTagCase{"several_chapters_hold_no_track_number_even_one_they_share",
                    2,
                    {"-chapter:1", "-meta:Track=1", "-meta:TrackTotal=5", "-meta:Disc=2",
                     "-chapter:2", "-meta:Track=1", "-meta:TrackTotal=5", "-meta:Disc=2"},
                    {{"track", ""}, {"disc", "2"}},
                    {"-meta:Track=4", "-chapter:1", "-chapter:2"}},
        FileTagCase{"a_track_number_given_for_the_whole_file_is_kept",
                    2,
                    {"-meta:Track=4", "-chapter:1", "-meta:Track=1", "-chapter:2"},
                    {{"track", "4"}}},
        FileTagCase{"a_number_holding_its_total_keeps_it",
                    1,
                    {"-chapter:1", "-meta:Track=3/9", "-meta:TrackTotal=12", "-meta:Disc=2/3"},
                    {{"track", "3/9"}, {"disc", "2/3"}}},
        FileTagCase{
            "loudness_in_one_written_form_with_sound_check",
            1,
            {"-chapter:1", "-meta:ReplayGainTrackGain=-6.5", "-meta:ReplayGainTrackPeak=0.988831",
             "-meta:ReplayGainAlbumGain=+1.234 DB", "-meta:ReplayGainAlbumPeak=1.2"},
            {{"replaygain_track_gain", "-6.50 dB"},
             {"replaygain_track_peak", "0.988831"},
             {"replaygain_album_gain", "1.23 dB"},
             {"replaygain_album_peak", "1.200000"},
             {"iTunNORM",
              " 00001173 00001173 00002B9F 00002B9F 00000000 00000000 00007E92 00007E92 00000000 "
              "00000000"}}},
        FileTagCase{
            "several_chapters_level_as_the_album_they_share",
            2,
            {"-chapter:1", "-meta:ReplayGainTrackGain=-3", "-meta:ReplayGainAlbumGain=-6.5",
             "-meta:ReplayGainAlbumPeak=0.988831", "-chapter:2", "-meta:ReplayGainTrackGain=-9",
             "-meta:ReplayGainAlbumGain=-6.5", "-meta:ReplayGainAlbumPeak=0.988831"},
            {{"replaygain_track_gain", "-6.50 dB"},
             {"replaygain_track_peak", "0.988831"},
             {"replaygain_album_gain", "-6.50 dB"},
             {"iTunNORM",
              " 00001173 00001173 00002B9F 00002B9F 00000000 00000000 00007E92 00007E92 00000000 "
              "00000000"}}},
        FileTagCase{
            "several_chapters_of_different_albums_hold_no_loudness",
            2,
            {"-chapter:1", "-meta:ReplayGainTrackGain=-3", "-meta:ReplayGainAlbumGain=-6.5",
             "-chapter:2", "-meta:ReplayGainTrackGain=-3", "-meta:ReplayGainAlbumGain=-7"},
            {{"replaygain_track_gain", ""}, {"replaygain_album_gain", ""}, {"iTunNORM", ""}}},
        FileTagCase{"a_later_run_keeps_the_loudness",
                    1,
                    {"-chapter:1", "-meta:Title=Again"},
                    {{"title", "Again"},
                     {"replaygain_track_gain", "-6.50 dB"},
                     {"iTunNORM",
                      " 00001173 00001173 00002B9F 00002B9F 00000000 00000000 00007E92 00007E92 "
                      "00000000 00000000"}},
                    {"-meta:ReplayGainTrackGain=-6.50 dB", "-meta:ReplayGainTrackPeak=0.988831"}},
        FileTagCase{"untitled_chapters_keep_their_names",
                    2,
                    {"-chapter:1", "-chapter:2"},
                    {{"title", ""}}}),
    NamedRow());

// A parameter list that must be refused, with a piece of the message expected. Message is searched
// for in the output, so the wording around it may change freely.
struct TagFailure {
  const char *Name;
  std::vector<std::string> Params;
  const char *Message;
};

class ToolTaggerRefuses : public testing::TestWithParam<TagFailure> {};

TEST_P(ToolTaggerRefuses, WithAClearMessageAndTheFileUnchanged) {
  TempDir dir;
  const std::string file = Encoded(dir, {5000, 5000});
  const std::string bytes = ReadTextFile(file);
  // Listed before the run, so that a temporary file left behind by a refusal shows up as a
  // difference.
  const auto entries = FolderEntries(dir.path());
  ProgramResult r = Tag(file, GetParam().Params);
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_EQ(ReadTextFile(file), bytes);
  EXPECT_EQ(FolderEntries(dir.path()), entries);
}

// The file has two chapters, so chapter 3 is the first beyond it. A peak of -1 is a number but is
// refused like a word, because a peak can't be negative; a gain may be, as the loudness rows above
// show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolTaggerRefuses,
    testing::Values(
        TagFailure{"chapter_beyond_the_file", {"-chapter:3", "-meta:Title=x"}, "no chapter 3"},
        TagFailure{"unknown_key", {"-meta:Colour=red"}, "unknown tag key"},
        TagFailure{"stray_argument", {"title"}, "unknown argument"},
        TagFailure{
            "a_gain_that_is_no_number", {"-meta:ReplayGainTrackGain=loud"}, "needs a number of dB"},
        TagFailure{"a_negative_peak", {"-meta:ReplayGainAlbumPeak=-1"}, "needs a number"}),
    NamedRow());

TEST(ToolTagger, MissingOrForeignFilesAreClearErrors) {
  TempDir dir;
  ProgramResult missing = Tag(dir.file("gone.m4a"), {"-chapter:1"});
  EXPECT_NE(missing.ExitCode, 0);
  // The message must name both the path and the system's reason, so that a user with many files
  // knows which one failed.
  EXPECT_NE(missing.Output.find("gone.m4a"), std::string::npos) << missing.Output;
  EXPECT_NE(missing.Output.find("No such file"), std::string::npos) << missing.Output;
  // The name ends like an audio file but the content is plain text: the refusal has to come from
  // reading the file, and must leave its five bytes alone.
  WriteTextFile(dir.file("text.m4a"), "hello");
  ProgramResult text = Tag(dir.file("text.m4a"), {"-chapter:1"});
  EXPECT_NE(text.ExitCode, 0);
  EXPECT_EQ(ReadTextFile(dir.file("text.m4a")), "hello");
  // One entry means two things: the run on gone.m4a did not create it, and neither run left a
  // temporary file.
  EXPECT_EQ(FolderEntries(dir.path()), std::set<std::string>{"text.m4a"});
}

TEST(ToolTagger, KilledMidwayThroughAFullRewriteLeavesTheOldFileIntact) {
  TempDir dir;
  // Copied by FFmpeg, the file has no room for tags: the tagger writes it whole.
  const std::string encoded = Encoded(dir, {44100 * 120}, "encoded.m4a");
  const std::string file = dir.file("t.m4a");
  MustRun({"ffmpeg", "-v", "error", "-i", encoded, "-c", "copy", file});
  std::filesystem::remove(encoded);
  // Taken after the copy is made and its source removed, so that the tagger is the only one left
  // to change the bytes or the folder.
  const std::string bytes = ReadTextFile(file);
  const auto entries = FolderEntries(dir.path());
  // Killed while it writes the new file, which is unnamed until it replaces the old one.
  const ProgramResult r =
      InterruptWhenWriting({Tagger, file, "-chapter:1", "-meta:Title=x"}, dir.path(), SIGKILL);
  // 128 plus the signal number is the usual code for a death by signal, here 128 + 9 = 137. It
  // also proves that the kill came in time: a tagger that had finished would return 0, and the
  // checks below would say nothing about an interrupted write.
  EXPECT_EQ(r.ExitCode, 128 + SIGKILL) << r.Output;
  EXPECT_EQ(ReadTextFile(file), bytes);
  // An unnamed file goes away with the process that holds it, so no half-written one may be
  // listed.
  EXPECT_EQ(FolderEntries(dir.path()), entries);
}

TEST(ToolTagger, TagsTheFileALinkPointsTo) {
  TempDir dir;
  const std::string file = Encoded(dir, {5000});
  ASSERT_EQ(symlink(file.c_str(), dir.file("link.m4a").c_str()), 0);
  ProgramResult r = Tag(dir.file("link.m4a"), {"-chapter:1", "-meta:Title=Through"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  struct stat info;
  // lstat looks at the link itself, where stat would follow it. A tagger that replaced the path it
  // was given would turn the link into a regular file and leave the target untagged.
  ASSERT_EQ(lstat(dir.file("link.m4a").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(FormatTag(Probe(file), "title"), "Through");
}

// A chapter track's text sample holds 65535 bytes: a longer title is cut there, at a character
// boundary, and said; the file's own title keeps it whole.
TEST(ToolTagger, AChapterTitleLongerThanAChapterTrackHoldsIsCutWholeAndTold) {
  TempDir dir;
  const std::string file = Encoded(dir, {5000, 5000});
  // The single byte in front shifts the three-byte characters off the limit. Without it 65535 = 3
  // * 21845 would fall between two characters and a plain cut would pass. With it whole characters
  // end at 1 + 3 * 21844 = 65533, and the next would need byte 65536. The loop ends at 1 + 3 *
  // 23333 = 70000 bytes.
  std::string title = "a";
  while (title.size() < 70000)
    title += "\xE4\xB8\x80"; // 一: byte 65535 is the last of one
  ProgramResult r =
      Tag(file, {"-chapter:1", "-meta:Title=" + title, "-chapter:2", "-meta:Title=U"});
  // Output is shortened in the failure text, as it may repeat the 70000-byte title.
  ASSERT_EQ(r.ExitCode, 0) << r.Output.substr(0, 2000);
  EXPECT_NE(r.Output.find("Warning: the title of chapter 1 (" + std::to_string(title.size()) +
                          " bytes) is cut to 65533 bytes"),
            std::string::npos)
      << r.Output.substr(r.Output.size() > 2000 ? r.Output.size() - 2000 : 0);
  const QJsonObject probe = Probe(file);
  const std::vector<std::string> chapters = ChapterTitles(probe);
  // Has to stop the test here, because the lines below index both entries.
  ASSERT_EQ(chapters.size(), 2u);
  // Compared inside EXPECT_TRUE so that a failure prints a size and not two titles of some 65000
  // bytes.
  EXPECT_TRUE(chapters[0] == title.substr(0, 65533)) << chapters[0].size() << " bytes";
  EXPECT_EQ(chapters[1], "U");
  // The chapters share no album, so the file takes the first chapter's title, and here it must
  // arrive with all 70000 bytes.
  EXPECT_TRUE(FormatTag(probe, "title") == title) << "ffprobe";
  EXPECT_TRUE(TagLibTags(file)["©nam"] == title) << "TagLib";
}

// The picture goes into covr as it is, read alike by every reader; the audio stays as it was.
TEST(ToolTagger, CarriesTheFirstChaptersCoverAsItIs) {
  TempDir dir;
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1",
           dir.file("a.jpg")});
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=32x24", "-frames:v", "1",
           dir.file("b.png")});
  // Picture is the name of a file in the outer folder, whose bytes the tag must equal; Format is
  // what the readers should call it.
  struct Case {
    const char *Name;
    std::vector<std::string> Params;
    const char *Picture, *Format;
  };
  const std::vector<Case> cases = {
      {"jpeg of the first chapter",
       {"-chapter:1", "-cover:" + dir.file("a.jpg"), "-chapter:2", "-cover:" + dir.file("b.png")},
       "a.jpg",
       "jpeg"},
      {"png of the only chapter that has one",
       {"-chapter:1", "-meta:Title=x", "-chapter:2", "-cover:" + dir.file("b.png")},
       "b.png",
       "png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case encodes afresh in its own folder, so a cover from the case before can't make this
    // one pass.
    TempDir caseDir;
    const std::string file = Encoded(caseDir, {5000, 5000});
    const std::string packets = AudioPackets(file);
    ProgramResult r = Tag(file, c.Params);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string picture = ReadTextFile(dir.file(c.Picture));
    EXPECT_TRUE(AudioPackets(file) == packets);
    // Two chapters of 5000 frames: adding a picture may not change the length.
    EXPECT_EQ(AudioDurationTs(Probe(file)), 10000);
    Mp4Tags taglib = TagLibTags(file);
    EXPECT_TRUE(taglib["covr"] == picture) << "TagLib: " << taglib["covr"].size() << " bytes";
    EXPECT_EQ(taglib["covr.format"], c.Format);
    // mutagen and exiftool are optional: where one isn't installed its check is skipped, while the
    // TagLib check above runs regardless.
    if (HaveMutagen()) {
      Mp4Tags mutagen = MutagenTags(file);
      EXPECT_TRUE(mutagen["covr"] == picture) << "mutagen: " << mutagen["covr"].size() << " bytes";
      EXPECT_EQ(mutagen["covr.format"], c.Format);
    }
    if (!FindProgram("exiftool").empty()) {
      EXPECT_TRUE(ExiftoolCover(file) == picture) << "exiftool";
    }
    EXPECT_EQ(DecodeCheck(file).Output, "");
  }
}

// Tags and chapters matter more than a picture: one that can't be carried is left out, and
// the tagger says why.
TEST(ToolTagger, ACoverThatCannotBeCarriedIsLeftOutAndTheRestTagged) {
  TempDir dir;
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=8x8", "-frames:v", "1",
           dir.file("c.gif")});
  // The first three bytes are how a JPEG starts, so the file is taken for one and fails only when
  // it is read. That gives a different message from the GIF, which is turned away by its type.
  std::string damaged = "\xFF\xD8\xFF";
  // A fixed filler in place of random bytes, so every run meets the same damage: steps of 7, cut
  // to one byte, run through all 256 values four times.
  for (int i = 0; i < 1024; ++i)
    damaged += char(i * 7);
  WriteTextFile(dir.file("damaged.jpg"), damaged);
  // Cover is the path passed to the tagger, and Why the part of the warning that tells the four
  // reasons apart. /dev/null exists and can be opened, so it is its kind that must be noticed.
  const struct {
    const char *Name;
    std::string Cover, Why;
  } cases[] = {
      {"no JPEG or PNG", dir.file("c.gif"), "neither a JPEG nor a PNG"},
      {"a damaged JPEG", dir.file("damaged.jpg"), "not a readable picture"},
      {"a missing file", dir.file("gone.png"), "cannot open the cover"},
      {"no regular file", "/dev/null", "not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir caseDir;
    const std::string file = Encoded(caseDir, {5000, 5000});
    ProgramResult r = Tag(
        file, {"-chapter:1", "-meta:Title=T", "-cover:" + c.Cover, "-chapter:2", "-meta:Title=U"});
    // Unlike a bad tag value, which is refused with the file unchanged, a bad cover still ends in
    // success: the warning is the only sign of it.
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("Warning: "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(c.Why), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("left out"), std::string::npos) << r.Output;
    const QJsonObject probe = Probe(file);
    EXPECT_EQ(ChapterTitles(probe), (std::vector<std::string>{"T", "U"}));
    // Asks whether the entry exists at all, so an empty cover would fail too.
    EXPECT_EQ(TagLibTags(file).count("covr"), 0u);
    EXPECT_EQ(DecodeCheck(file).Output, "");
  }
}

// A later run keeps the cover an earlier one wrote, unless it is given another it can carry.
TEST(ToolTagger, ALaterRunKeepsOrReplacesTheCover) {
  TempDir dir;
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1",
           dir.file("a.jpg")});
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=32x24", "-frames:v", "1",
           dir.file("b.png")});
  WriteTextFile(dir.file("bad.jpg"), "\xFF\xD8\xFF not a picture");
  const std::string file = Encoded(dir, {5000});
  const std::string packets = AudioPackets(file);
  // Writes the cover that the first two runs below must find again.
  ASSERT_EQ(Tag(file, {"-chapter:1", "-cover:" + dir.file("a.jpg")}).ExitCode, 0);
  // The runs follow one another on the same file, so their order counts: the two that keep a.jpg
  // come before the one that replaces it.
  const struct {
    const char *Name;
    std::vector<std::string> Params;
    const char *Picture, *Format;
  } runs[] = {
      {"no cover given", {"-chapter:1", "-meta:Title=Again"}, "a.jpg", "jpeg"},
      {"one it can't carry", {"-chapter:1", "-cover:" + dir.file("bad.jpg")}, "a.jpg", "jpeg"},
      {"another cover", {"-chapter:1", "-cover:" + dir.file("b.png")}, "b.png", "png"},
  };
  for (const auto &run : runs) {
    SCOPED_TRACE(run.Name);
    ProgramResult r = Tag(file, run.Params);
    // The run with the unreadable cover must succeed as well, and leave the earlier picture in
    // place rather than remove it.
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    Mp4Tags tags = TagLibTags(file);
    EXPECT_TRUE(tags["covr"] == ReadTextFile(dir.file(run.Picture)));
    EXPECT_EQ(tags["covr.format"], run.Format);
    if (HaveMutagen()) {
      EXPECT_TRUE(MutagenTags(file)["covr"] == ReadTextFile(dir.file(run.Picture)));
    }
    EXPECT_TRUE(AudioPackets(file) == packets);
    EXPECT_EQ(DecodeCheck(file).Output, "");
  }
  // The title was set by the first run of the table; the two after it gave only covers, so it has
  // to outlast both.
  EXPECT_EQ(TagLibTags(file)["©nam"], "Again") << "a later run without tags keeps none given";
}
