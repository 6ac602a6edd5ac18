// vorlix-cli on a music library with the build's real decoders, encoder and tagger: names from
// tags, re-runs that skip or replace, tags from the command line, one file per folder. What it
// makes is read back by ffprobe and by mutagen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RunProgram.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TempWavs.h"
#include "Tone.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Tags = std::map<std::string, std::string>;

struct Result {
  int Code = -1;
  std::string Out, Err;
};

class CliLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(std::string(VORLIX_BIN_DIR) + "/neroAacEnc.exe") ||
        FindProgram("ffprobe").empty())
      GTEST_SKIP() << "the real tools or ffprobe are missing";
    fs::create_directory(dir_.file("tmp"));
  }
  void TearDown() override { EXPECT_TRUE(TempWavs(dir_.file("tmp")).empty()); }

  // The run with its standard input from the file In (none when empty), its output and its
  // errors each into a file of their own.
  Result Cli(const Args &args, const std::string &in = {}) {
    Args argv{std::string(VORLIX_BIN_DIR) + "/vorlix-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = dir_.file("cli.out"), err = dir_.file("cli.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> pointers;
    for (std::string &arg : argv)
      pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    Result r;
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0)
      r.Code = WaitExit(pid, std::chrono::seconds(240));
    posix_spawn_file_actions_destroy(&actions);
    r.Out = ReadTextFile(out);
    r.Err = ReadTextFile(err);
    return r;
  }
  // A short FLAC tone with the given Vorbis comments.
  std::string Flac(const std::string &name, const Tags &tags) {
    const std::string path = dir_.file(name);
    fs::create_directories(fs::path(path).parent_path());
    MakeTone(path, 0.3);
    Args argv{"metaflac"};
    for (const auto &[key, value] : tags)
      argv.push_back("--set-tag=" + key + "=" + value);
    argv.push_back(path);
    MustRun(argv);
    return path;
  }
  // The file's tags as ffprobe reads them, "key=value" a line in its order.
  static Tags Probe(const std::string &file) {
    const ProgramResult r = RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", file});
    EXPECT_EQ(r.ExitCode, 0) << file << "\n" << r.Output;
    Tags tags;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("TAG:", 0) == 0)
        tags[line.substr(4, line.find('=') - 4)] = line.substr(line.find('=') + 1);
    return tags;
  }
  // What mutagen reads of a file: Python printing the given expression of its tags f.
  static std::string Mutagen(const std::string &file, const std::string &expression) {
    const ProgramResult r = RunProgram(
        {"/usr/bin/python3", "-c",
         "import mutagen.mp4,sys; f=mutagen.mp4.MP4(sys.argv[1]).tags; print(" + expression + ")",
         file});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }
  // Every file below folder, by its path below it, with its inode and time of change: what
  // shows whether a run wrote anything.
  static std::map<std::string, std::string> Stamps(const std::string &folder) {
    std::map<std::string, std::string> stamps;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
      struct stat st {};
      lstat(entry.path().c_str(), &st);
      stamps[fs::relative(entry.path(), folder)] = std::to_string(st.st_ino) + "@" +
                                                   std::to_string(st.st_ctim.tv_sec) + "." +
                                                   std::to_string(st.st_ctim.tv_nsec);
    }
    return stamps;
  }
  static bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  TempDir dir_;
  ScopedEnv tmpdir_{"TMPDIR", dir_.file("tmp")};
};

// Three artists with two albums of four tracks each, named from their tags, then converted
// again with --skip-existing: the second run writes nothing and ends well.
TEST_F(CliLibraryTest, LibraryNamedFromTagsIsLeftAloneOnTheRerun) {
  std::set<std::string> expected;
  for (const std::string artist : {"Ann", "Bob", "Cy/Dee"}) {
    for (const std::string album : {"First", "Second"}) {
      for (int track = 1; track <= 4; ++track) {
        Tags tags{{"ARTIST", artist + " Solo"},
                  {"ALBUM", album},
                  {"TRACKNUMBER", std::to_string(track) + "/4"},
                  {"TITLE", "Song " + std::to_string(track)}};
        if (artist != "Bob")
          tags["ALBUMARTIST"] = artist; // Bob's albums name him only as the artist
        const std::string folder = artist == "Cy/Dee" ? "Cy" : artist;
        Flac("lib/" + folder + "/" + album + "/t" + std::to_string(track) + ".flac", tags);
        const std::string shown = artist == "Bob"      ? "Bob Solo"
                                  : artist == "Cy/Dee" ? "Cy_Dee"
                                                       : artist;
        expected.insert(shown + "/" + album + "/0" + std::to_string(track) + " Song " +
                        std::to_string(track) + ".m4a");
      }
    }
  }
  const std::string out = dir_.file("out");
  const Args args{"-rq",
                  "--separate",
                  "--type",
                  "m4a",
                  "-o",
                  out,
                  "--name",
                  "{albumartist|artist}/{album}/{track:02} {title}",
                  dir_.file("lib")};
  const Result first = Cli(args);
  ASSERT_EQ(first.Code, 0) << first.Err;
  std::set<std::string> saved, made;
  std::istringstream lines(first.Out);
  for (std::string line; std::getline(lines, line);)
    saved.insert(fs::relative(line, out));
  EXPECT_EQ(saved, expected) << first.Out;
  for (const auto &entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file())
      made.insert(fs::relative(entry.path(), out));
  EXPECT_EQ(made, expected) << "nothing beside them";
  const std::string one = out + "/Cy_Dee/Second/03 Song 3.m4a";
  EXPECT_EQ(Probe(one)["title"], "Song 3");
  EXPECT_EQ(Probe(one)["album_artist"], "Cy/Dee");
  EXPECT_EQ(Mutagen(one, "f['\\xa9nam'][0], f['trkn'][0]"), "Song 3 (3, 4)\n");

  const auto before = Stamps(out);
  Args again = args;
  again.front() = "-r"; // not quiet: each skip is said
  again.insert(again.begin(), "--skip-existing");
  const Result second = Cli(again);
  EXPECT_EQ(second.Code, 0) << second.Err;
  EXPECT_EQ(second.Out, "") << "no file saved";
  EXPECT_EQ(Stamps(out), before) << "nothing written";
  EXPECT_TRUE(Has(second.Err, "Skipped: " + one + " exists\n")) << second.Err;
  EXPECT_FALSE(Has(second.Err, "Decoding")) << "a skipped file is not even decoded\n" << second.Err;
}

// --overwrite puts the new file in the old one's place; without it the old stays and the new
// takes a free name.
TEST_F(CliLibraryTest, OverwriteReplacesTheOldFileWithTheWholeNewOne) {
  const std::string a = Flac("a.flac", {{"TITLE", "New"}});
  const std::string out = dir_.file("out");
  fs::create_directory(out);
  WriteTextFile(out + "/a.m4a", "old");
  const Result kept = Cli({"-o", out + "/a.m4a", a});
  ASSERT_EQ(kept.Code, 0) << kept.Err;
  EXPECT_EQ(kept.Out, out + "/a-1.m4a\n");
  EXPECT_EQ(ReadTextFile(out + "/a.m4a"), "old");
  fs::remove(out + "/a-1.m4a");

  const Result replaced = Cli({"--overwrite", "-o", out + "/a.m4a", a});
  ASSERT_EQ(replaced.Code, 0) << replaced.Err;
  EXPECT_EQ(replaced.Out, out + "/a.m4a\n");
  EXPECT_EQ(Probe(out + "/a.m4a")["title"], "New");
  EXPECT_EQ(Mutagen(out + "/a.m4a", "f['\\xa9nam'][0]"), "New\n");
  EXPECT_EQ(FolderEntries(out), (std::set<std::string>{"a.m4a"})) << "no file left beside it";
}

// The tags given on the command line are the file's in a combined run and every file's in a
// separate one, the cover among them.
TEST_F(CliLibraryTest, TagsOnTheCommandLineOverrideTheSources) {
  const std::string a = Flac("a.flac", {{"TITLE", "A"}, {"ARTIST", "Them"}, {"GENRE", "Jazz"}}),
                    b = Flac("b.flac", {{"TITLE", "B"}, {"ARTIST", "Them"}});
  const std::string cover = dir_.file("cover.png");
  MustRun(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1", cover});
  const Args tags{"--title",        "Whole", "--artist",   "Us",   "--album", "LP",
                  "--album-artist", "Band",  "--composer", "Her",  "--genre", "Soul",
                  "--year",         "2001",  "--comment",  "Note", "--track", "3/9",
                  "--disc",         "1/2",   "--cover",    cover};
  fs::create_directory(dir_.file("out"));
  Args combined = tags;
  for (const std::string &arg : {std::string("-o"), dir_.file("out/both.m4a"), a, b})
    combined.push_back(arg);
  const Result r = Cli(combined);
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string both = dir_.file("out/both.m4a");
  const Tags probed = Probe(both);
  for (const auto &[key, value] : Tags{{"title", "Whole"},
                                       {"artist", "Us"},
                                       {"album", "LP"},
                                       {"album_artist", "Band"},
                                       {"composer", "Her"},
                                       {"genre", "Soul"},
                                       {"date", "2001"},
                                       {"comment", "Note"},
                                       {"track", "3/9"},
                                       {"disc", "1/2"}})
    EXPECT_EQ(probed.count(key) ? probed.at(key) : "(none)", value) << key;
  EXPECT_EQ(Mutagen(both, "f['trkn'][0], f['disk'][0], len(f['covr'])"), "(3, 9) (1, 2) 1\n");

  const Result separate = Cli({"--separate", "--artist", "Us", "-o", dir_.file("sep"), a, b});
  ASSERT_EQ(separate.Code, 0) << separate.Err;
  for (const auto &[file, title] : Tags{{"a.mp4", "A"}, {"b.mp4", "B"}}) {
    EXPECT_EQ(Probe(dir_.file("sep/" + file))["artist"], "Us") << file;
    EXPECT_EQ(Probe(dir_.file("sep/" + file))["title"], title) << "the sources' own stay";
    EXPECT_EQ(Mutagen(dir_.file("sep/" + file), "f['\\xa9ART'][0]"), "Us\n");
  }
}

// Each folder that holds audio becomes one combined file, a chapter per source, named after
// the folder, at its place in the tree below the output folder.
TEST_F(CliLibraryTest, PerFolderMakesOneFileForEachFolderInTheSameTree) {
  Flac("books/Author/Book One/01.flac", {{"TITLE", "Chapter 1"}, {"ALBUM", "Book One"}});
  Flac("books/Author/Book One/02.flac", {{"TITLE", "Chapter 2"}, {"ALBUM", "Book One"}});
  fs::create_directories(dir_.file("books/Author/Book Two"));
  MakeTone(dir_.file("books/Author/Book Two/01.mp3"), 0.5);
  MakeTone(dir_.file("books/Author/Book Two/02.mp3"), 0.5);
  MakeTone(dir_.file("books/Author/Book Two/03.mp3"), 0.5);
  const std::string out = dir_.file("out");
  const Result r =
      Cli({"-r", "--per-folder", "--type", "m4b", "--jobs", "1", "-o", out, dir_.file("books")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, out + "/Author/Book One.m4b\n" + out + "/Author/Book Two.m4b\n");
  for (const auto &[file, chapters] :
       std::map<std::string, int>{{"/Author/Book One.m4b", 2}, {"/Author/Book Two.m4b", 3}}) {
    const ProgramResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                            "chapter=start_time", "-of", "csv=p=0", out + file});
    EXPECT_EQ(std::count(probe.Output.begin(), probe.Output.end(), '\n'), chapters) << file << "\n"
                                                                                    << probe.Output;
  }
  EXPECT_EQ(Probe(out + "/Author/Book One.m4b")["title"], "Book One");

  // Without -o each folder's file lies beside it.
  const Result beside = Cli({"-rq", "--per-folder", dir_.file("books")});
  ASSERT_EQ(beside.Code, 0) << beside.Err;
  EXPECT_EQ(beside.Out, dir_.file("books/Author/Book One.mp4") + "\n" +
                            dir_.file("books/Author/Book Two.mp4") + "\n");

  // Named by the template from the tags each combined file carries.
  const Result named = Cli({"-r", "--per-folder", "--name", "{album|source}", "--type", "m4b", "-o",
                            dir_.file("named"), dir_.file("books")});
  ASSERT_EQ(named.Code, 0) << named.Err;
  EXPECT_EQ(named.Out, dir_.file("named/Book One.m4b") + "\n" + dir_.file("named/01.m4b") + "\n");
}

// A cue sheet's tracks share the sheet's path, yet each gets its own output: by its number and
// title, or by --name from the sheet's tags; --per-folder makes the sheet's folder one file, a
// chapter per track and the image not added again. A re-run with --skip-existing writes
// nothing; one with --overwrite puts each new file in its old one's place.
TEST_F(CliLibraryTest, CueSheetTracksTakeTheLibraryOptions) {
  fs::create_directory(dir_.file("disc"));
  MakeTone(dir_.file("disc/Album.flac"), 2.0);
  WriteTextFile(dir_.file("disc/Album.cue"),
                "PERFORMER \"Band\"\nTITLE \"Live\"\n"
                "FILE \"Album.flac\" WAVE\n"
                "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n"
                "    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
  const struct {
    const char *Name;
    Args Options;
    std::map<std::string, std::string> Titles; // each output below the output folder
    int Chapters;                              // of each output: a track's file has its own
  } cases[] = {
      {"separate",
       {"--separate"},
       {{"01 Opening.mp4", "Opening"}, {"Album 02.mp4", "Album 02"}},
       1},
      {"separate_named",
       {"--separate", "--name", "{artist}/{album}/{track:02}-{tracktotal} {title}"},
       {{"Band/Live/01-2 Opening.mp4", "Opening"}, {"Band/Live/02-2 Album 02.mp4", "Album 02"}},
       1},
      {"per_folder", {"--per-folder"}, {{"disc.mp4", "Live"}}, 2},
      {"per_folder_named",
       {"--per-folder", "--name", "{artist} - {album}"},
       {{"Band - Live.mp4", "Live"}},
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir_.file(std::string("out-") + c.Name);
    Args args = c.Options;
    for (const std::string &arg : {std::string("-q"), std::string("-o"), out, dir_.file("disc")})
      args.push_back(arg);
    const Result first = Cli(args);
    ASSERT_EQ(first.Code, 0) << first.Err;
    // Each name comes as its file is done, in any order.
    const auto saved = [&out](const std::string &text) {
      std::set<std::string> names;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);)
        names.insert(fs::relative(line, out));
      return names;
    };
    std::set<std::string> expected, made;
    for (const auto &[file, title] : c.Titles) {
      expected.insert(file);
      EXPECT_EQ(Probe(out + "/" + file)["title"], title) << file;
      EXPECT_EQ(Mutagen(out + "/" + file, "f['\\xa9nam'][0]"), title + "\n") << file;
      const ProgramResult chapters =
          RunProgram({"ffprobe", "-v", "error", "-show_entries", "chapter=start_time", "-of",
                      "csv=p=0", out + "/" + file});
      EXPECT_EQ(std::count(chapters.Output.begin(), chapters.Output.end(), '\n'), c.Chapters)
          << file << "\n"
          << chapters.Output;
    }
    EXPECT_EQ(saved(first.Out), expected) << first.Out;
    for (const auto &entry : fs::recursive_directory_iterator(out))
      if (entry.is_regular_file())
        made.insert(fs::relative(entry.path(), out));
    EXPECT_EQ(made, expected) << "no image converted whole, nothing beside them";

    const auto before = Stamps(out);
    Args skip = args;
    skip.insert(skip.begin(), "--skip-existing");
    const Result second = Cli(skip);
    EXPECT_EQ(second.Code, 0) << second.Err;
    EXPECT_EQ(second.Out, "") << "no file saved";
    EXPECT_EQ(Stamps(out), before) << "nothing written";

    Args replace = args;
    replace.insert(replace.begin(), "--overwrite");
    const Result third = Cli(replace);
    ASSERT_EQ(third.Code, 0) << third.Err;
    EXPECT_EQ(saved(third.Out), expected) << "the same names, no free ones taken\n" << third.Out;
    made.clear();
    for (const auto &entry : fs::recursive_directory_iterator(out))
      if (entry.is_regular_file())
        made.insert(fs::relative(entry.path(), out));
    EXPECT_EQ(made, expected) << "no work file left beside them";
    EXPECT_NE(Stamps(out), before) << "the files replaced";
    for (const auto &[file, title] : c.Titles)
      EXPECT_EQ(Probe(out + "/" + file)["title"], title) << file;
  }
}

// '-' reads the source from standard input, whatever its kind, and -o - writes the finished
// file to standard output and nothing else there.
TEST_F(CliLibraryTest, StandardInputAndOutputStandForFiles) {
  const std::string flac = Flac("in/a.flac", {{"TITLE", "Piped"}});
  MakeTone(dir_.file("in/b.wav"), 0.3);
  MakeTone(dir_.file("in/c.mp3"), 0.3);
  WriteTextFile(dir_.file("in/notes.txt"), "no audio");
  fs::create_directory(dir_.file("out"));
  for (const char *name : {"a.flac", "b.wav", "c.mp3"}) {
    SCOPED_TRACE(name);
    const std::string made = dir_.file(std::string("out/") + name + ".m4a");
    const Result r = Cli({"-o", made, "-"}, dir_.file(std::string("in/") + name));
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, made + "\n");
    const ProgramResult probe = RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", made});
    EXPECT_NEAR(std::stod(probe.Output), 0.3, 0.1) << probe.Output;
  }
  EXPECT_EQ(Probe(dir_.file("out/a.flac.m4a"))["title"], "Piped");
  const Result notAudio = Cli({"-o", dir_.file("out/n.m4a"), "-"}, dir_.file("in/notes.txt"));
  EXPECT_EQ(notAudio.Code, 1);
  EXPECT_TRUE(Has(notAudio.Err, "-: Standard input holds no WAV, FLAC, MP3 or APE file.\n"))
      << notAudio.Err;

  // From standard input to standard output: the file alone there, whole once it is done.
  const Result piped = Cli({"--type", "m4a", "-o", "-", "-"}, flac);
  ASSERT_EQ(piped.Code, 0) << piped.Err;
  WriteTextFile(dir_.file("piped.m4a"), piped.Out);
  EXPECT_EQ(Probe(dir_.file("piped.m4a"))["title"], "Piped");
  EXPECT_EQ(Mutagen(dir_.file("piped.m4a"), "f['\\xa9nam'][0]"), "Piped\n");
  EXPECT_TRUE(Has(piped.Err, "Saved: standard output\n")) << piped.Err;
  EXPECT_EQ(FolderEntries(dir_.file("tmp")), std::set<std::string>{}) << "no temporary file left";

  EXPECT_EQ(Cli({"--separate", "-o", "-", flac}).Code, 2);
  // Not onto a terminal.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 1);
    execl((std::string(VORLIX_BIN_DIR) + "/vorlix-cli").c_str(), "vorlix-cli", "-o", "-",
          flac.c_str(), nullptr);
    _exit(127);
  }
  close(slave);
  EXPECT_EQ(WaitExit(pid, std::chrono::seconds(60)), 2);
  close(master);
}

// The README's line for a whole library, run by bash as it stands there on a small one: one
// vorlix-cli per album by GNU parallel, the saved names collected, its exit code the albums
// that failed.
TEST_F(CliLibraryTest, ReadmeLineConvertsALibraryWithParallel) {
  if (FindProgram("parallel").empty())
    GTEST_SKIP() << "GNU parallel is not installed";
  const std::string readme = ReadTextFile(VORLIX_README);
  const std::size_t start = readme.find("    cd ~/Music\n");
  ASSERT_NE(start, std::string::npos);
  std::string script;
  std::istringstream block(readme.substr(start));
  for (std::string line; std::getline(block, line) && line.rfind("    ", 0) == 0;)
    script += line.substr(4) + "\n";
  ASSERT_TRUE(Has(script, "parallel")) << script;

  std::set<std::string> expected;
  for (const std::string album : {"Ann/One", "Ann/Two", "Bob/One", "Bob Marl/Two's"})
    for (const std::string track : {"1", "2"}) {
      Flac("home/Music/" + album + "/" + track + ".flac", {{"TITLE", track}});
      expected.insert(dir_.file("home/AAC/" + album + "/" + track + ".m4a"));
    }
  const std::string home = dir_.file("home");
  const auto run = [&] {
    ScopedEnv homeVar("HOME", home);
    ScopedEnv path("PATH", std::string(VORLIX_BIN_DIR) + ":" + std::getenv("PATH"));
    return RunProgram({"bash", "-c", script});
  };
  const ProgramResult first = run();
  ASSERT_EQ(first.ExitCode, 0) << first.Output;
  std::set<std::string> saved;
  std::istringstream lines(ReadTextFile(home + "/saved.txt"));
  for (std::string line; std::getline(lines, line);)
    saved.insert(line);
  EXPECT_EQ(saved, expected);
  for (const std::string &file : expected)
    EXPECT_EQ(Probe(file)["title"], fs::path(file).stem().string()) << file;

  // An album with a file that does not convert fails alone; the rest is skipped as done.
  WriteTextFile(home + "/Music/Bob/One/3.flac", std::string(100, 'f'));
  const ProgramResult second = run();
  EXPECT_EQ(second.ExitCode, 1) << second.Output;
  EXPECT_EQ(ReadTextFile(home + "/saved.txt"), "");
  const std::string log = ReadTextFile(home + "/convert.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("\t1\t0\t[^\n]*Bob/One\n"))) << log;
}

} // namespace
