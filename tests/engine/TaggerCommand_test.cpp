// The tagger's command line of a whole run, byte for byte, for every source kind and the
// values that make quoting and fitting hard: double quotes, characters beyond Latin-1, empty
// values, a NUL, covers, and values cut to fit the tagger's start. Tags are read from real
// files; the decoders, the encoder and the tagger are scripted.
#include "ApeTagBytes.h"
#include "JobTesting.h"
#include "RunProgram.h"
#include "Tone.h"
#include "engine/TagArguments.h"
#include "platform/CommandLine.h"

#include <memory>

namespace {

namespace fs = std::filesystem;

class TaggerCommand : public JobTest {
protected:
  void SetUp() override {
    JobTest::SetUp();
    const std::string decoded = dir_.file("decoded.wav");
    Decoder("flac.exe", "copy-arg-after -o " + decoded + "\n");
    Decoder("lame.exe", "copy-arg 3 " + decoded + "\n");
    Decoder("mac.exe", "copy-arg 2 " + decoded + "\n");
    MakeFakeTool(bin_, "neroAacEnc.exe", "copy-arg-after -of " + dir_.file("payload.mp4") + "\n");
    Tagger();
    job_.Jobs = 1;
    job_.OnTagStart = [this](TObject *) {
      command_ = job_.TaggerCommand.toStdString();
      room_ = ArgumentRoom();
      // The covers the sources keep for the tagger, in the run's folder, found by their bytes.
      for (const fs::directory_entry &entry : fs::recursive_directory_iterator(tmp_))
        for (const auto &[name, bytes] : pictures_)
          if (ReadTextFile(entry.path().string()) == bytes)
            covers_[name] = entry.path().string();
    };
  }

  // A small picture of one colour, by ffmpeg; its bytes are how its cover is found.
  void Picture(const std::string &name, const char *colour) {
    MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             std::string("color=") + colour + ":s=8x8", "-frames:v", "1", dir_.file(name)});
    pictures_[name] = ReadTextFile(dir_.file(name));
  }

  // A FLAC file whose comments metaflac sets as given (options such as --set-tag=...).
  QString Flac(const std::string &name, const std::vector<std::string> &options) {
    const std::string file = dir_.file(name);
    MakeTone(file, 0.05, 8000, 1);
    std::vector<std::string> argv = {"metaflac", "--no-utf8-convert", "--remove-all-tags"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    MustRun(argv);
    return Q(file);
  }

  // An MP3 file with lame's tag options.
  QString Mp3(const std::string &name, const std::vector<std::string> &options) {
    if (!fs::exists(dir_.file("tone.wav")))
      MakeTone(dir_.file("tone.wav"), 0.05, 8000, 1);
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_.file("tone.wav"));
    argv.push_back(dir_.file(name));
    MustRun(argv);
    return Q(dir_.file(name));
  }

  // A file of the APE kind: bytes the scripted decoder never reads, then the tag bytes.
  QString Ape(const std::string &name, const std::string &tags) {
    WriteTextFile(dir_.file(name), std::string(200, 'm') + tags);
    return Q(dir_.file(name));
  }

  // Runs the sources combined into one file and returns its tagger command line with the
  // tagger, the output file and each cover written as {tagger}, {out} and {cover:NAME}.
  std::string Run(const std::vector<QString> &sources) {
    for (const QString &source : sources)
      EXPECT_TRUE(job_.AddSrcFile(source)) << source.toStdString();
    EXPECT_TRUE(job_.DoConvert(0));
    EXPECT_EQ(covers_.size(), pictures_.size()) << "a cover not kept for the tagger";
    // What the tagger was started with is what the command line says.
    Args split = SplitCommandLine(command_);
    if (!split.empty())
      split.erase(split.begin());
    EXPECT_TRUE(TagArgs() == ShowWorkNames(split));
    std::string shown = command_;
    Replace(shown, QuoteArgument(bin_ + "/neroAacTag.exe"), "{tagger}");
    // The file the tagger works on: the output's hidden name beside it.
    if (split.size() > 0)
      Replace(shown, QuoteArgument(split[0]), "{out}");
    EXPECT_EQ(ShowWorkNames({split.empty() ? "" : split[0]}), Args{WorkOf(out_ + "/Album.mp4")});
    for (const auto &[name, path] : covers_)
      Replace(shown, path, "{cover:" + name + "}");
    return shown;
  }

  static void Replace(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }

  QStringList Notes() const { return job_.Result.TagNotesOf(Q(out_ + "/Album.mp4")); }

  std::string command_;
  std::size_t room_ = 0;
  std::map<std::string, std::string> pictures_; // name: bytes
  std::map<std::string, std::string> covers_;   // picture name: the source's cover file
};

TEST_F(TaggerCommand, EveryKindWithAwkwardValues) {
  Picture("red.jpg", "red");
  Picture("blue.jpg", "blue");
  Picture("green.png", "green");
  const QString wav = Wav("Say \"Hi\" – Ωμέγα.wav", 1);
  const QString flac =
      Flac("b.flac",
           {"--set-tag=TITLE=The \"Best\" – 一", "--set-tag=ARTIST=", "--set-tag=TRACKNUMBER=0",
            "--set-tag=ALBUM=Ωμέγα", "--set-tag=COMMENT=before|after", "--set-tag=DATE=1999",
            "--set-tag=TRACKTOTAL=12", "--set-tag=DISCNUMBER=1",
            "--set-tag=ALBUMARTIST=Various \"Artists\"", "--set-tag=COMPOSER=Ça",
            "--import-picture-from=3|image/jpeg|||" + dir_.file("red.jpg")});
  // metaflac refuses a NUL in a value, so it is put into the file afterwards.
  std::string bytes = ReadTextFile(flac.toStdString());
  bytes[bytes.find("COMMENT=before|after") + 14] = '\0';
  WriteTextFile(flac.toStdString(), bytes);
  const QString v2 = Mp3("c.mp3", {"--id3v2-only", "--tt",      "A \"quoted\" title",
                                   "--ta",         "Ärtist 一", "--ty",
                                   "2001",         "--tc",      "c \"c\"",
                                   "--tn",         "3/12",      "--tg",
                                   "Rock",         "--tv",      "TPE2=Various",
                                   "--tv",         "TCOM=Ça",   "--tv",
                                   "TPOS=1/2",     "--ti",      dir_.file("blue.jpg")});
  const QString v1 =
      Mp3("Old – One.mp3", {"--id3v1-only", "--ta", "Art \"ist\"", "--tl", "Björk", "--ty", "1987",
                            "--tc", "Note", "--tn", "7", "--tg", "Jazz"});
  // ED A0 80 is read as a lone surrogate, which the command line carries as '?'.
  const QString ape = Ape(
      "e.ape", ApeTag({{"Title", "T \"x\" 一"},
                       {"Artist", std::string("A\0B", 3)},
                       {"Track", "3"},
                       {"TrackTotal", "12"},
                       {"Composer", "C\xED\xA0\x80"},
                       {"Album Artist", "Various"},
                       {"Cover Art (Front)", std::string("f.png\0", 6) + pictures_["green.png"]}}));
  EXPECT_EQ(Run({wav, flac, v2, v1, ape}),
            "{tagger} {out}"
            " -chapter:1 -meta:Title=\"Say \"\"Hi\"\" – Ωμέγα\""
            " -chapter:2 -meta:Title=\"The \"\"Best\"\" – 一\" -meta:Artist=\"\" -meta:Track=\"\""
            " -meta:Album=\"Ωμέγα\" -meta:Comment=\"before\" -meta:Genre=\"\" -meta:Year=\"1999\""
            " -meta:TrackTotal=\"12\" -meta:Disc=\"1\""
            " -meta:AlbumArtist=\"Various \"\"Artists\"\"\" -meta:Composer=\"Ça\""
            " -cover:\"{cover:red.jpg}\""
            " -chapter:3 -meta:Title=\"A \"\"quoted\"\" title\" -meta:Artist=\"Ärtist 一\""
            " -meta:Track=\"3/12\" -meta:Album=\"\" -meta:Genre=\"Rock\" -meta:Year=\"2001\""
            " -meta:Comment=\"c \"\"c\"\"\" -meta:Disc=\"1/2\" -meta:AlbumArtist=\"Various\""
            " -meta:Composer=\"Ça\" -cover:\"{cover:blue.jpg}\""
            " -chapter:4 -meta:Title=\"Old – One\" -meta:Artist=\"Art \"\"ist\"\"\""
            " -meta:Track=\"7\" -meta:Album=\"Björk\" -meta:Comment=\"Note\" -meta:Genre=\"Jazz\""
            " -meta:Year=\"1987\""
            " -chapter:5 -meta:Title=\"T \"\"x\"\" 一\" -meta:Artist=\"A; B\" -meta:Track=\"3\""
            " -meta:Album=\"\" -meta:Comment=\"\" -meta:Genre=\"\" -meta:Year=\"\""
            " -meta:TrackTotal=\"12\" -meta:AlbumArtist=\"Various\" -meta:Composer=\"C?\""
            " -cover:\"{cover:green.png}\"");
  EXPECT_EQ(Notes(), QStringList());
}

TEST_F(TaggerCommand, UntaggedSourcesWithoutTheTitleOption) {
  job_.UseFileNameAsTitle = false;
  EXPECT_EQ(Run({Wav("a.wav", 1), Flac("b.flac", {}), Mp3("c.mp3", {}), Ape("d.ape", "")}),
            "{tagger} {out} -chapter:1 -chapter:2 -chapter:3"
            " -chapter:4 -meta:Title=\"\" -meta:Artist=\"\" -meta:Track=\"\" -meta:Album=\"\""
            " -meta:Comment=\"\" -meta:Genre=\"\" -meta:Year=\"\"");
}

TEST_F(TaggerCommand, UntaggedSourcesTitledFromTheirNames) {
  EXPECT_EQ(Run({Wav("a.wav", 1), Flac("b b.flac", {}), Mp3("c\"c.mp3", {}), Ape("d.ape", "")}),
            "{tagger} {out} -chapter:1 -meta:Title=\"a\""
            " -chapter:2 -meta:Title=\"b b\" -meta:Artist=\"\" -meta:Track=\"\" -meta:Album=\"\""
            " -meta:Comment=\"\" -meta:Genre=\"\" -meta:Year=\"\""
            " -chapter:3 -meta:Title=\"c\"\"c\""
            " -chapter:4 -meta:Title=\"d\" -meta:Artist=\"\" -meta:Track=\"\" -meta:Album=\"\""
            " -meta:Comment=\"\" -meta:Genre=\"\" -meta:Year=\"\"");
}

// A title longer than one argument may be is cut at a character boundary and told; the
// quote at its start is doubled as before the cut.
TEST_F(TaggerCommand, AValueOverOneArgumentsLimitIsCut) {
  std::string title = "\"a";
  while (title.size() < 150 * 1000)
    title += "Ç";
  WriteTextFile(dir_.file("title.txt"), title);
  const QString flac = Flac(
      "long.flac", {"--set-tag-from-file=TITLE=" + dir_.file("title.txt"), "--set-tag=ALBUM=L"});
  // "-meta:Title=" leaves 131059 bytes of 128 KiB less the NUL; the 131059th would split a Ç.
  const std::string kept = title.substr(0, 131058);
  EXPECT_EQ(Run({flac, Wav("w.wav", 1)}),
            "{tagger} {out} -chapter:1 -meta:Title=\"\"\"" + kept.substr(1) +
                "\" -meta:Artist=\"\" -meta:Track=\"\" -meta:Album=\"L\" -meta:Comment=\"\""
                " -meta:Genre=\"\" -meta:Year=\"\" -chapter:2 -meta:Title=\"w\"");
  EXPECT_EQ(Notes(), QStringList{"The Title of long.flac (" + QString::number(title.size()) +
                                 " bytes) was cut to 131058 bytes to fit the tagger's command "
                                 "line."});
}

// Titles that fit one argument each but not one program start together: the environment is
// filled until little room is left, and the longest values are cut as FitArguments says.
TEST_F(TaggerCommand, ValuesTooLongTogetherAreCutToFitOneStart) {
  std::vector<std::unique_ptr<ScopedEnv>> padding;
  for (std::size_t room = ArgumentRoom(), i = 0; room > 300 * 1024; room = ArgumentRoom(), ++i)
    padding.push_back(std::make_unique<ScopedEnv>(
        "VORLIX_PADDING_" + std::to_string(i),
        std::string(std::min<std::size_t>(room - 300 * 1024, 100 * 1024), 'p')));
  std::vector<QString> sources;
  // The output's hidden name is as long as this one.
  Args whole = {bin_ + "/neroAacTag.exe", out_ + "/.~\xC3\x91Q00000000.mp4"};
  std::vector<std::string> names;
  for (int i = 1; i <= 4; ++i) {
    std::string title = std::to_string(i) + " \"q\" ";
    while (title.size() < std::size_t(60 + 10 * i) * 1024)
      title += "é一";
    WriteTextFile(dir_.file("title.txt"), title);
    names.push_back("t" + std::to_string(i) + ".flac");
    sources.push_back(Flac(names.back(), {"--set-tag-from-file=TITLE=" + dir_.file("title.txt"),
                                          "--set-tag=ALBUM=Long \"one\""}));
    whole.insert(whole.end(), {"-chapter:" + std::to_string(i), "-meta:Title=" + title,
                               "-meta:Artist=", "-meta:Track=", "-meta:Album=Long \"one\"",
                               "-meta:Comment=", "-meta:Genre=", "-meta:Year="});
  }
  const std::string command = Run(sources);

  Args fitted = whole;
  const std::vector<TCutValue> cuts = FitArguments(fitted, room_);
  ASSERT_FALSE(cuts.empty()) << "the run had room for everything: " << room_;
  std::string expected = "{tagger} {out}";
  for (std::size_t i = 2; i < fitted.size(); ++i) {
    const std::size_t equals = fitted[i].find('=');
    expected +=
        ' ' + (equals == std::string::npos
                   ? fitted[i]
                   : fitted[i].substr(0, equals + 1) + QuoteArgument(fitted[i].substr(equals + 1)));
  }
  EXPECT_TRUE(command == expected) << command.size() << " bytes, expected " << expected.size();
  QStringList notes;
  for (const TCutValue &cut : cuts)
    notes << QStringLiteral(
                 "The Title of %1 (%2 bytes) was cut to %3 bytes to fit the tagger's "
                 "command line.")
                 .arg(Q(names[(cut.Argument - 2) / 8]))
                 .arg(cut.From)
                 .arg(cut.To);
  EXPECT_EQ(Notes(), notes);
}

} // namespace
