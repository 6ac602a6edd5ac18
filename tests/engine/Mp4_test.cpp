// The conversion job end to end with scripted tools in a program folder of the test's own.
#include "JobTesting.h"
#include "RunProgram.h"
#include "Tone.h"

#include <set>

namespace {

// Runs the job object from queued sources to tagged MP4 files and compares what the tools
// received, what the job reported and what is left on disk. A test first puts tool scripts and
// source files in place, then queues sources with AddSrcFile and calls DoConvert, where 0 makes
// one combined file and 1 makes a file per source. Decoding comes first, then encoding under a
// working name, then tagging. The fixture's members, such as events_ and encodePercents_, record
// the callbacks on the way, and job_.Result holds the verdict that is checked afterwards.
TEST_F(JobTest, CombinedRunEncodesInCueOrderAndTagsOneChapterPerSource) {
  Encoder();
  Tagger();
  clipboard_.Text = QStringLiteral("before");
  // With a single job both sources are decoded before the encoder starts, which gives the event
  // list checked below a fixed order.
  job_.Jobs = 1;
  const QString a = Wav("a.wav", 10), b = Wav("b.wav", 20);
  job_.ClearAll(true);
  ASSERT_TRUE(job_.AddSrcFile(a));
  ASSERT_TRUE(job_.AddSrcFile(b));
  ASSERT_TRUE(job_.DoConvert(0));

  const std::string mp4 = out_ + "/Album.mp4";
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a.toStdString(), "-if", b.toStdString(),
                             "-of", WorkOf(mp4)}));
  // The batch total is the playing time of both sources, 10 + 20 = 30 seconds; progress
  // percentages are measured against it.
  EXPECT_EQ(totalAtEncoded_, 30);
  ASSERT_FALSE(encodePercents_.empty());
  EXPECT_EQ(encodePercents_.back(), 50);
  EXPECT_EQ(TagArgs(),
            (Args{WorkOf(mp4), "-chapter:1", "-meta:Title=a", "-chapter:2", "-meta:Title=b"}));
  EXPECT_EQ(ReadTextFile(mp4), "encoded");

  // The file is made under a hidden name beside its own until it is tagged.
  const QString work = Q(ReadFakeArgs(dir_.file("enc.args")).back());
  EXPECT_EQ(QFileInfo(work).absolutePath(), Q(out_));
  EXPECT_TRUE(QFileInfo(work).fileName().startsWith(QStringLiteral(".~ÑQ")));
  EXPECT_FALSE(QFileInfo::exists(work));
  const QString command = u'"' + Q(bin_) + QStringLiteral("/neroAacEnc.exe\" -cbr 192000 -if \"") +
                          a + QStringLiteral("\" -if \"") + b + QStringLiteral("\" -of \"") + work +
                          u'"';
  EXPECT_EQ(commandAtEncoded_, command);
  // The command is appended to what the clipboard already held: the old text, a separator line,
  // the command and a line end. Replacing the clipboard would lose the word "before".
  EXPECT_EQ(clipboard_.Text, QStringLiteral("before\n#####") + command + u'\n');
  // The displayed command puts quotes around the title values, while the arguments checked above
  // carry the bare titles. The two forms are built for different readers and have to be kept
  // apart.
  EXPECT_EQ(job_.TaggerCommand,
            u'"' + Q(bin_) + QStringLiteral("/neroAacTag.exe\" \"") + work +
                QStringLiteral("\" -chapter:1 -meta:Title=\"a\" -chapter:2 -meta:Title=\"b\""));
  EXPECT_EQ(events_,
            (std::vector<std::string>{"start", "decoded", "start", "decoded", "start-encode",
                                      "encoded", "tagstart", "tagprogress", "tagged"}));
  EXPECT_GE(tagPolls_, 2);
  EXPECT_EQ(job_.Phase, TMP4::Idle);
  EXPECT_TRUE(job_.Sources.empty());
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Done);
  EXPECT_TRUE(job_.Result.Message().isEmpty());
  EXPECT_EQ(job_.Result.SavedFiles, QStringList{Q(mp4)});
  // An assertion rather than an expectation, because the lines below index the list and must not
  // run when it is shorter.
  ASSERT_EQ(job_.Result.Sources.size(), 2u);
  EXPECT_EQ(job_.Result.Sources[1].FileName, b);
  EXPECT_TRUE(job_.Result.Sources[0].Decoded && job_.Result.Sources[1].Decoded);
  EXPECT_TRUE(QFileInfo::exists(a) && QFileInfo::exists(b)); // WAV sources are never deleted
}

// The encoder keeps room for the cover the tagger will get, so that it is written in place.
TEST_F(JobTest, TheEncoderKeepsRoomForTheCoverTheTaggerGets) {
  Encoder();
  Tagger();
  const QString a = Wav("a.wav", 10);
  // Three leading bytes plus 1231 filler bytes make a cover of 1234 bytes, the very number
  // expected after -tagroom below.
  WriteTextFile(dir_.file("c.jpg"), "\xFF\xD8\xFF" + std::string(1231, 'j'));
  job_.ClearAll(true);
  job_.FileTags.Cover = Q(dir_.file("c.jpg"));
  ASSERT_TRUE(job_.AddSrcFile(a));
  ASSERT_TRUE(job_.DoConvert(1));
  const std::string mp4 = out_ + "/a.mp4";
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a.toStdString(), "-tagroom", "1234", "-of",
                             WorkOf(mp4)}));
  EXPECT_EQ(TagArgs(),
            (Args{WorkOf(mp4), "-cover:" + dir_.file("c.jpg"), "-chapter:1", "-meta:Title=a"}));
}

TEST_F(JobTest, NamesWithQuotesAndSpacesReachTheToolsIntact) {
  Encoder();
  Tagger();
  // The name holds quotes, spaces and the text "-of", which is also an encoder option. It has to
  // arrive as one argument; splitting it at a space would produce a false output option. The title
  // is this name without its extension.
  const QString a = Wav("My \"Best\" -of Song.wav", 1);
  job_.SetOutputName(QStringLiteral("Out \"x\".mp4"));
  ASSERT_TRUE(job_.AddSrcFile(a));
  ASSERT_TRUE(job_.DoConvert(0));
  const std::string mp4 = out_ + "/Out \"x\".mp4";
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a.toStdString(), "-of", WorkOf(mp4)}));
  EXPECT_EQ(TagArgs(), (Args{WorkOf(mp4), "-chapter:1", "-meta:Title=My \"Best\" -of Song"}));
}

// The encoder's progress is the second word of the last row on its screen, in seconds of
// the batch's playing time.
TEST_F(JobTest, EncoderProgressRows) {
  Tagger();
  // The position is taken as a whole percentage of the total, rounded down and capped: 15 of 30
  // gives 50, 15 of 31 gives 48 (48.4 before rounding), 90 of 30 gives 100. Tabs, commas and
  // quotes separate words just as spaces do. A missing number, "1a", a number too large for 32
  // bits or a total of 0 gives no event. The last case has the largest 32-bit value, which would
  // overflow if it were multiplied by 100 in 32 bits.
  const struct {
    std::string Screen; // the encoder's script up to its output file
    int Total;
    int Percent; // -1: no progress event
  } cases[] = {
      {"rows 5 r\nprint Processed 15 seconds...", 30, 50},
      {"rows 5 r\nprint Processed 15 seconds...", 31, 48},
      {"rows 4 r\nprint Processed 15 seconds...", 30, -1},
      {"rows 5 r\nprint Processed", 30, -1},
      {"rows 5 r\nprint Processed 1a seconds", 30, -1},
      {"rows 5 r\nprint Processed 99999999999 seconds", 30, -1},
      {"rows 5 r\nprint Processed 15 seconds", 0, -1},
      {"rows 5 r\nprint Processed 90 seconds", 30, 100},
      {"rows 5 r\nwrite   \\tProcessed,\"15\" seconds\\n", 30, 50},
      {"rows 5 r\nprint Processed 2147483647 seconds", 1, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Screen + " / " + std::to_string(c.Total));
    // An empty output folder for each case keeps the file of the previous one from occupying the
    // output name.
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    std::filesystem::remove(bin_ + "/neroAacEnc.exe");
    // The script ends by copying a payload to the name given after -of, so the run succeeds even
    // in the cases whose progress row is unreadable.
    MakeFakeTool(bin_, "neroAacEnc.exe",
                 c.Screen + "\ncopy-arg-after -of " + dir_.file("payload.mp4") + "\n");
    // The recorded percentages pile up over runs, so the list is emptied to hold this case's
    // events alone.
    encodePercents_.clear();
    // The source lasts exactly c.Total seconds and is the only one queued, which makes c.Total the
    // total for the percentage.
    ASSERT_TRUE(job_.AddSrcFile(Wav("a" + std::to_string(c.Total) + ".wav", c.Total)));
    EXPECT_TRUE(job_.DoConvert(0)) << job_.Result.Message().toStdString();
    if (c.Percent < 0) {
      EXPECT_EQ(encodePercents_, std::vector<int>{});
    } else {
      ASSERT_FALSE(encodePercents_.empty());
      // How often progress is reported depends on timing, so the number of events is left open and
      // only their value is fixed. The check for an empty list above is needed, since an empty
      // list would match here whatever the percentage.
      EXPECT_EQ(encodePercents_, std::vector<int>(encodePercents_.size(), c.Percent));
    }
  }
}

TEST_F(JobTest, TheEncodersAverageRateReachesTheRunResult) {
  Tagger();
  // Only a clear shortfall earns a note: 238.4 of 285 is about 84 percent and is mentioned, 276.3
  // of 285 is about 97 percent and is not. Without an asked rate the asked value is 0 and there is
  // nothing to compare. A row without a readable number adds no rate entry and leaves the run a
  // success.
  const struct {
    const char *Row; // the encoder's last row
    int Mode;
    std::vector<double> Reached, Asked; // one each per output file
    const char *Note;
  } cases[] = {
      {"Average bit rate: 238.4 kbit/s (asked 285)",
       0,
       {238.4},
       {285},
       "Average bit rate reached: 238.4 kbit/s (asked 285)"},
      {"Average bit rate: 276.3 kbit/s (asked 285)", 0, {276.3}, {285}, ""},
      {"Average bit rate: 150.2 kbit/s", 0, {150.2}, {0}, ""}, // a quality asks no rate
      {"Average bit rate: 101.5 kbit/s (asked 128.5)",
       1,
       {101.5, 101.5},
       {128.5, 128.5},
       "2 files below the asked bit rate, the lowest 101.5 kbit/s (asked 128.5)"},
      {"Average bit rate: a lot", 0, {}, {}, ""},
  };
  const QStringList sources = {Wav("a.wav", 1), Wav("b.wav", 1)};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Row);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    std::filesystem::remove(bin_ + "/neroAacEnc.exe");
    // Each encoder run prints the same row, so the separate run of two sources yields two equal
    // entries, one for each file, and the combined run yields one.
    MakeFakeTool(bin_, "neroAacEnc.exe",
                 "rows 6 banner \nprint " + std::string(c.Row) + "\ncopy-arg-after -of " +
                     dir_.file("payload.mp4") + "\n");
    for (const QString &source : sources)
      ASSERT_TRUE(job_.AddSrcFile(source));
    job_.DoConvert(c.Mode);
    ASSERT_EQ(job_.Result.Outcome, TRunOutcome::Done) << job_.Result.Message().toStdString();
    // The sizes must agree before the loop indexes the rates by the position of the expected
    // values.
    ASSERT_EQ(job_.Result.Rates.size(), c.Reached.size());
    for (size_t i = 0; i < c.Reached.size(); ++i) {
      // Rates and saved files run in parallel. QStringList::value returns an empty string for a
      // position past the end, so a missing file shows up as a mismatch instead of an invalid
      // access.
      EXPECT_EQ(job_.Result.Rates[i].FileName, job_.Result.SavedFiles.value(int(i)));
      EXPECT_DOUBLE_EQ(job_.Result.Rates[i].ReachedKbps, c.Reached[i]);
      EXPECT_DOUBLE_EQ(job_.Result.Rates[i].AskedKbps, c.Asked[i]);
    }
    EXPECT_EQ(job_.Result.RateNote(), c.Note);
  }
}

TEST_F(JobTest, MixedRatesRefuseACombinedRunButNotASeparateOne) {
  Encoder();
  Tagger();
  job_.Jobs = 1; // the tagger's arguments one file after the other
  const QString a = Wav("a.wav", 2, 44100), b = Wav("b.wav", 2, 48000);
  job_.AddSrcFile(a);
  job_.AddSrcFile(b);
  EXPECT_FALSE(job_.DoConvert(0));
  EXPECT_FALSE(job_.SameRate);
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::MixedRates);
  EXPECT_TRUE(job_.Result.SavedFiles.isEmpty());
  // The refusal comes before any tool is started: neither the encoder nor the tagger has left its
  // argument file.
  EXPECT_FALSE(Ran("enc.args"));
  EXPECT_FALSE(Ran("tag.args"));
  EXPECT_EQ(job_.Phase, TMP4::Idle);

  job_.ClearAll(true);
  job_.AddSrcFile(a);
  job_.AddSrcFile(b);
  // The same two sources pass here because each goes into a file of its own, so 44100 and 48000 Hz
  // never have to share one stream.
  EXPECT_TRUE(job_.DoConvert(1));
  EXPECT_TRUE(job_.SameRate);
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Done);
  EXPECT_EQ(job_.Result.SavedFiles, QStringList({Q(out_ + "/a.mp4"), Q(out_ + "/b.mp4")}));
  EXPECT_EQ(ReadTextFile(out_ + "/a.mp4"), "encoded");
  EXPECT_EQ(ReadTextFile(out_ + "/b.mp4"), "encoded");
  // The argument file collects the calls of both tagger runs. Chapter numbers begin at 1 again for
  // each output file, unlike in a combined run, where b would be chapter 2.
  EXPECT_EQ(TagArgs(), (Args{WorkOf(out_ + "/a.mp4"), "-chapter:1", "-meta:Title=a",
                             WorkOf(out_ + "/b.mp4"), "-chapter:1", "-meta:Title=b"}));
}

// A LIST chunk ahead of the format, as tagging programs write it: offset 24 holds no rate.
TEST_F(JobTest, WavWithAChunkAheadOfItsFormatJoinsACombinedRun) {
  Encoder();
  Tagger();
  const QString plain = Wav("plain.wav", 2, 44100);
  std::string listed = ReadTextFile(WriteSilentWav(dir_.file("listed.wav"), 3, 44100, 1, 8));
  // The length is given explicitly because the text contains zero bytes, at which a plain C string
  // would end. The chunk has 8 bytes of name and size followed by the 12 bytes (0x0c) its size
  // field announces, 20 in all.
  const std::string list = std::string("LIST\x0c\0\0\0INFOJUNK\0\0\0\0", 20);
  // Position 12 is just behind "RIFF", the size field and "WAVE", where the first chunk starts.
  // The insertion moves the sample rate from offset 24 to 44.
  listed.insert(12, list);
  // The RIFF size counts everything after its own first 8 bytes, so it grows by the 20 inserted
  // bytes and is written back below, lowest byte first.
  const std::uint32_t riffSize = std::uint32_t(listed.size() - 8);
  for (int i = 0; i < 4; ++i)
    listed[4 + i] = char((riffSize >> (8 * i)) & 0xFF);
  WriteTextFile(dir_.file("listed.wav"), listed);
  job_.AddSrcFile(plain);
  ASSERT_TRUE(job_.AddSrcFile(Q(dir_.file("listed.wav"))));
  EXPECT_TRUE(job_.DoConvert(0)) << job_.Result.Message().toStdString();
  EXPECT_TRUE(job_.SameRate);
  // 2 + 3 seconds: the playing time of the second file is also found behind the extra chunk.
  EXPECT_EQ(totalAtEncoded_, 5);
}

TEST_F(JobTest, ExistingOutputIsKeptAndTheNextFreeNameUsed) {
  Encoder();
  Tagger();
  WriteTextFile(out_ + "/Album.mp4", "keep me");
  job_.SetOutputName(QStringLiteral("Album.wav")); // the extension is replaced
  job_.AddSrcFile(Wav("a.wav", 1));
  ASSERT_TRUE(job_.DoConvert(0));
  // Album.wav first becomes Album.mp4; that name is taken, so the run moves on to Album-1.mp4 and
  // stores the full path in OutputName.
  EXPECT_EQ(job_.OutputName, Q(out_ + "/Album-1.mp4"));
  EXPECT_EQ(ReadTextFile(out_ + "/Album.mp4"), "keep me");
  EXPECT_EQ(ReadTextFile(out_ + "/Album-1.mp4"), "encoded");
}

TEST_F(JobTest, AbortDuringEncodingRemovesThePartialOutputAndSkipsTagging) {
  // The encoder has begun its output file when the abort arrives.
  MakeFakeTool(bin_, "neroAacEnc.exe",
               "touch-arg-after -of\nrows 6 banner \ncr Processed 1 seconds...\nsleep 200000\n");
  Tagger();
  abortInPhase_ = TMP4::Encoding;
  job_.AddSrcFile(Wav("a.wav", 3));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(job_.DoConvert(0));
  // The time limit shows that the encoder is stopped rather than waited for, since its script
  // would sleep on.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(std::filesystem::exists(out_ + "/Album.mp4"));
  EXPECT_FALSE(Ran("tag.args"));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "encoded"), 0);
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Aborted);
  EXPECT_EQ(job_.Result.Message(), QStringLiteral("Abort requested - processing has stopped"));
}

TEST_F(JobTest, AbortRequestedDuringTaggingStopsTheTaggerAndSavesNothing) {
  Encoder();
  // A tagger that reports nothing and would take long.
  MakeFakeTool(bin_, "neroAacTag.exe", "args0 " + dir_.file("tag.args") + "\nsleep 200000\n");
  // Asked once the tagger is surely at work: the stop reaches it at once.
  job_.OnTagProgress = [this](TObject *) {
    // The tagger's script writes its argument file before it sleeps, so the existence of that file
    // proves the process is running. An abort requested earlier could stop the run before the
    // tagger starts and would test another path.
    if (Ran("tag.args"))
      job_.RequestAbort();
  };
  // Starts with an entry so that the check for an empty list further down fails if OnTagged is not
  // called at all.
  QStringList savedWhenTagged{QStringLiteral("unset")};
  job_.OnTagged = [&](TObject *) { savedWhenTagged = job_.Result.SavedFiles; };
  job_.AddSrcFile(Wav("a.wav", 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(job_.DoConvert(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_TRUE(Ran("tag.args"));
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Aborted);
  EXPECT_TRUE(job_.Result.SavedFiles.isEmpty());
  EXPECT_TRUE(savedWhenTagged.isEmpty()) << "decided before OnTagged";
  EXPECT_FALSE(std::filesystem::exists(out_ + "/Album.mp4"));
}

TEST_F(JobTest, TaggerFailureKeepsTheEncodedFileButIsNoSuccess) {
  Encoder();
  MakeFakeTool(bin_, "neroAacTag.exe", "print cannot tag\nexit 3\n");
  job_.AddSrcFile(Wav("a.wav", 1));
  EXPECT_FALSE(job_.DoConvert(0));
  const QString mp4 = Q(out_ + "/Album.mp4");
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::TaggingFailed);
  EXPECT_TRUE(job_.Result.Message().contains(QStringLiteral("exit code 3")));
  EXPECT_TRUE(job_.Result.Message().endsWith(mp4));
  // The encoded file gets its final name but is listed as untagged and not as saved, so a caller
  // can tell a complete result from one that lacks its tags.
  EXPECT_EQ(job_.Result.UntaggedFiles, QStringList{mp4});
  EXPECT_TRUE(job_.Result.SavedFiles.isEmpty());
  EXPECT_EQ(ReadTextFile(mp4.toStdString()), "encoded");
}

TEST_F(JobTest, NothingDecodedIsNoSuccess) {
  Encoder();
  Tagger();
  Decoder("baddec.exe", "print bad data in input\nexit 2\n");
  job_.AddSrcFile(Src("x.bad"));
  job_.AddSrcFile(Src("y.bad"));
  job_.DoConvert(1);
  // The verdict is read from Result, which tells a run where every decode failed apart from one
  // where nothing was accepted in the first place.
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::NothingDecoded);
  EXPECT_FALSE(job_.Result.Succeeded());
  EXPECT_EQ(job_.Result.FailedDecodes(), 2);
  EXPECT_FALSE(Ran("enc.args"));
}

TEST_F(JobTest, VerifyOnlyDecodesEverySourceAndRunsNoTool) {
  Encoder();
  Tagger();
  // The script copies a ready WAV file to its second argument, the name the job wants the decoded
  // audio under.
  Decoder("fakedec.exe", "print 50%\ncopy-arg 2 " + dir_.file("decoded.wav") + "\n");
  job_.VerifyOnly = true;
  job_.AddSrcFile(Wav("a.wav", 1));
  job_.AddSrcFile(Src("b.fak"));
  EXPECT_TRUE(job_.DoConvert(0));
  // The WAV source counts as decoded as well, although it needs no decoder.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "decoded"), 2);
  EXPECT_FALSE(Ran("enc.args"));
  EXPECT_FALSE(Ran("tag.args"));
  EXPECT_TRUE(QDir(Q(out_)).isEmpty());
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Verified);
  EXPECT_EQ(job_.Result.FailedDecodes(), 0);
  EXPECT_TRUE(job_.Result.SavedFiles.isEmpty());
}

// The cover's temporary file is only for the tagger: a verify run, which tags nothing, never
// writes one (the folder looked at whenever the job reports); a conversion keeps one while
// it runs. The real tools of the build.
TEST_F(JobTest, OnlyARunThatTagsWritesTheCoversTemporaryFile) {
  env_.ToolFolder = QStringLiteral(VORLIX_BIN_DIR "/");
  const std::string flac = dir_.file("covered.flac");
  MakeTone(flac, 0.5);
  WriteTextFile(dir_.file("cover.jpg"), "\xFF\xD8\xFF" + std::string(500, 'j'));
  // The picture is embedded in the FLAC file itself, as type 3 (front cover), so the job has to
  // take it out of the source and into a file before the tagger can use it.
  MustRun(
      {"metaflac", "--import-picture-from=3|image/jpeg||16x16x24|" + dir_.file("cover.jpg"), flac});
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verify" : "convert");
    std::set<QString> seen; // temporary files beside the decoded WAV (not the encoder's .OUT)
    const auto look = [&] {
      // The decoded WAV file also ends in TMP and has to be excluded by name. The list of sources
      // may be empty when a callback arrives, hence the test before the first entry is used.
      const QString wav = job_.Sources.empty() ? QString() : job_.Sources[0]->TempWavName;
      const std::string folder = RunFolderIn(tmp_);
      if (folder.empty())
        return;
      for (const QFileInfo &file : QDir(Q(folder)).entryInfoList(QDir::Files | QDir::Hidden))
        if (file.suffix() == QStringLiteral("TMP") && file.absoluteFilePath() != wav)
          seen.insert(file.fileName());
    };
    // The handlers are set anew in each pass because they refer to that pass's own set of names,
    // which ceases to exist when the pass ends.
    job_.OnStart = [&](TObject *) { look(); };
    job_.OnProgress = [&](TObject *) { look(); };
    job_.OnDecoded = [&](TObject *) { look(); };
    job_.VerifyOnly = verify;
    job_.ClearAll(true);
    ASSERT_TRUE(job_.AddSrcFile(Q(flac)));
    EXPECT_TRUE(job_.DoConvert(0));
    // The set keeps one entry for a file however many callbacks see it, so 1 means a single cover
    // file during the whole conversion.
    EXPECT_EQ(seen.size(), verify ? 0u : 1u)
        << QStringList(seen.begin(), seen.end()).join(u' ').toStdString();
    EXPECT_EQ(job_.Result.Outcome, verify ? TRunOutcome::Verified : TRunOutcome::Done);
    // Hidden entries are counted too: after either kind of run the temporary folder has to be
    // empty, the run's own folder included.
    EXPECT_TRUE(QDir(Q(tmp_)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  }
}

TEST_F(JobTest, ChaptersAreNumberedOverTheDecodedSourcesOnly) {
  Encoder();
  Tagger();
  Decoder("baddec.exe", "print bad data in input\nexit 2\n");
  Decoder("fakedec.exe", "print 40%\ncopy-arg 2 " + dir_.file("decoded.wav") + "\n");
  const QString a = Wav("a.wav", 1);
  job_.AddSrcFile(a);
  job_.AddSrcFile(Src("b.bad"));
  job_.AddSrcFile(Src("c.fak"));
  ASSERT_EQ(job_.Sources.size(), 3u);
  job_.Jobs = 1; // the encoder's command line made once all are decoded
  ASSERT_TRUE(job_.DoConvert(0));

  EXPECT_EQ(decodeFailed_, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(errorLines_.contains(QStringLiteral("bad data in input")));
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::Done);
  ASSERT_EQ(job_.Result.Sources.size(), 3u);
  EXPECT_FALSE(job_.Result.Sources[1].Decoded);
  EXPECT_TRUE(job_.Result.Sources[1].ErrorLines.contains(QStringLiteral("bad data in input")));
  EXPECT_EQ(job_.Result.FailedDecodes(), 1);
  const Args enc = EncArgs();
  // Eight arguments: the rate option and its value, two inputs with their options, and the output
  // with its option. The source that failed has no place among them, and the indexes below rely on
  // this count.
  ASSERT_EQ(enc.size(), 8u);
  EXPECT_EQ(enc[3], a.toStdString());
  EXPECT_TRUE(QFileInfo(Q(enc[5])).fileName().startsWith(QStringLiteral("~ÑQ"))) << enc[5];
  // One second for a.wav and five for the decoded payload; the failed source adds nothing.
  EXPECT_EQ(totalAtEncoded_, 1 + 5);
  // c is the third source queued but the second one encoded, so its chapter is 2. Numbering by
  // queue position would name a chapter the file does not have.
  EXPECT_EQ(TagArgs(), (Args{WorkOf(out_ + "/Album.mp4"), "-chapter:1", "-meta:Title=a",
                             "-chapter:2", "-meta:Title=c"}));
}

TEST_F(JobTest, SourceSpoiltAfterAddingIsLeftOut) {
  Encoder();
  Tagger();
  job_.UseFileNameAsTitle = false;
  const QString a = Wav("a.wav", 1), b = Wav("b.wav", 1), c = Wav("c.wav", 1);
  for (const QString &f : {a, b, c})
    job_.AddSrcFile(f);
  // Overwritten after AddSrcFile has accepted it, so the damage can only be noticed when the run
  // looks at the file again.
  WriteTextFile(b.toStdString(), "cut"); // no longer a usable WAV file
  job_.Jobs = 1;                         // the encoder's command line made once all are decoded
  ASSERT_TRUE(job_.DoConvert(0));
  ASSERT_EQ(job_.Result.Sources.size(), 3u);
  EXPECT_FALSE(job_.Result.Sources[1].Decoded) << "unusable without an error flag";
  EXPECT_EQ(EncArgs(), (Args{"-cbr", "192000", "-if", a.toStdString(), "-if", c.toStdString(),
                             "-of", WorkOf(out_ + "/Album.mp4")}));
  // With file names not used as titles, the chapters are still listed, one for each source that
  // was encoded, but without a title.
  EXPECT_EQ(TagArgs(), (Args{WorkOf(out_ + "/Album.mp4"), "-chapter:1", "-chapter:2"}));
}

TEST_F(JobTest, AbortDuringDecodingStopsTheToolAndRemovesItsFile) {
  Encoder();
  Tagger();
  Decoder("fakedec.exe", "print 10%\nsleep 200000\ncopy-arg 2 " + dir_.file("decoded.wav") + "\n");
  abortInPhase_ = TMP4::DecodingApe;
  job_.AddSrcFile(Src("x.fak"));
  job_.AddSrcFile(Wav("a.wav", 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(job_.DoConvert(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(Ran("enc.args"));
  // Neither source reports itself as decoded: the abort ends the first one and keeps the WAV file
  // queued behind it from being processed.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "decoded"), 0);
}

TEST_F(JobTest, SeparateRunAfterAbortStillEndsEverySourceCleanly) {
  Encoder();
  Tagger();
  Decoder("fakedec.exe", "print 10%\nsleep 20000\n");
  abortInPhase_ = TMP4::DecodingApe;
  job_.AddSrcFile(Src("x.fak"));
  job_.AddSrcFile(Src("y.fak"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(job_.DoConvert(1));
  // Both decoder scripts sleep, so the limit holds only if the abort stops the running tool and
  // also spares the job from waiting for the second source.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(Ran("enc.args"));
}

// The encoder's own rows reach the user, naming the queued source rather than its temporary
// WAV file; and no tagger runs on a file the encoder did not vouch for.
TEST_F(JobTest, EncoderFailuresAreReportedInItsOwnWordsAndNothingIsTagged) {
  Tagger();
  Decoder("fakedec.exe", "copy-arg 2 " + dir_.file("decoded.wav") + "\n");
  const QString failed =
      QStringLiteral("The encoder ended without making the MP4 file:\n") + Q(out_ + "/Album.mp4");
  // The encoder's error rows take precedence over the exit code: with rows present only they are
  // quoted, and the temporary WAV name in them is replaced by the queued source in quotes. With no
  // such rows a nonzero exit code is given instead. An exit code of 0 without an output file is
  // still a failure, with the plain message alone.
  const struct {
    const char *Name;
    std::string Encoder; // empty: no encoder at all
    TRunOutcome Outcome;
    QString Message;
  } cases[] = {
      {"not started", "", TRunOutcome::EncoderNotStarted,
       QStringLiteral("The encoder neroAacEnc.exe could not be started.")},
      {"error rows",
       "rows 6 banner \nprint-arg-after -if Error: cannot read \nprint Error: second\nexit 1\n",
       TRunOutcome::EncoderFailed,
       failed + QStringLiteral("\nError: cannot read \"") + Q(dir_.file("x.fak")) +
           QStringLiteral("\"\nError: second")},
      // The file it made under the hidden name goes with it; its name was never taken.
      {"file but exit code", "copy-arg-after -of " + dir_.file("payload.mp4") + "\nexit 1\n",
       TRunOutcome::EncoderFailed, failed + QStringLiteral("\n(exit code 1)")},
      {"no file", "print done\n", TRunOutcome::EncoderFailed, failed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case's script has to go, above all for the case that needs the encoder to be
    // absent.
    std::filesystem::remove(bin_ + "/neroAacEnc.exe");
    std::filesystem::remove(out_ + "/Album.mp4");
    std::filesystem::remove(dir_.file("tag.args"));
    if (!c.Encoder.empty())
      MakeFakeTool(bin_, "neroAacEnc.exe", c.Encoder);
    ASSERT_TRUE(job_.AddSrcFile(Src("x.fak")));
    EXPECT_FALSE(job_.DoConvert(0));
    EXPECT_TRUE(job_.SameRate);
    EXPECT_EQ(job_.Result.Outcome, c.Outcome);
    EXPECT_EQ(job_.Result.Message(), c.Message);
    EXPECT_FALSE(Ran("tag.args"));
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "tagstart"), 0);
    EXPECT_TRUE(job_.Result.SavedFiles.isEmpty());
    EXPECT_TRUE(job_.Result.UntaggedFiles.isEmpty());
    // The first entry is read only when the check fails, that is, when the folder is not empty, so
    // there is an entry to print.
    EXPECT_TRUE(FolderEntries(out_).empty()) << *FolderEntries(out_).begin();
  }
}

TEST_F(JobTest, SeparateRunWithoutAcceptedFilesSaysSo) {
  job_.SameRate = false; // as a fresh job has it
  EXPECT_FALSE(job_.AddSrcFile(Q(dir_.file("missing.wav"))));
  EXPECT_FALSE(job_.DoConvert(1));
  // The flag is set to true by the run even though there was no source to compare, so an empty
  // queue is not mistaken for mixed rates.
  EXPECT_TRUE(job_.SameRate);
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::NothingAccepted);
  EXPECT_EQ(job_.Result.Message(),
            QStringLiteral("None of the files was accepted for conversion."));
  // A combined run of nothing encodes nothing, and says so too.
  job_.DoConvert(0);
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::NothingAccepted);
  // An unknown mode is reported as such even with an empty queue; the mode is judged ahead of the
  // missing sources.
  EXPECT_FALSE(job_.DoConvert(7));
  EXPECT_EQ(job_.Result.Outcome, TRunOutcome::UnknownMode);
}

TEST_F(JobTest, RefusedCueEntries) {
  // 43 bytes, one short of the 44 bytes of a plain WAV header.
  WriteTextFile(dir_.file("short.wav"), WavHeaderBytes({}).substr(0, 43));
  WavHeader rifx;
  rifx.Riff[3] = 'X';
  // The 100 bytes of data make sure that the altered signature is the reason for the refusal and
  // not a lack of audio.
  WriteTextFile(dir_.file("rifx.wav"), WavHeaderBytes(rifx) + std::string(100, '\0'));
  // The content is a proper WAV file, so its refusal rests on the extension alone. UPPER.WAV is
  // the counterpart: the extension is accepted in capitals.
  Wav("music.ogg", 1);
  Wav("UPPER.WAV", 1);
  EXPECT_FALSE(job_.AddSrcFile(Q(dir_.file("music.ogg"))));
  EXPECT_FALSE(job_.AddSrcFile(Q(dir_.file("missing.wav"))));
  EXPECT_FALSE(job_.AddSrcFile(Q(dir_.file("short.wav"))));
  EXPECT_FALSE(job_.AddSrcFile(Q(dir_.file("rifx.wav"))));
  EXPECT_FALSE(job_.AddSrcFile(Q(dir_.file("noext"))));
  EXPECT_TRUE(job_.AddSrcFile(Q(dir_.file("UPPER.WAV"))));
  EXPECT_EQ(job_.Sources.size(), 1u);
}

// Quotes inside the text are doubled and the whole is enclosed in a pair, so an empty text becomes
// two quotes. A zero character is kept as part of the text and does not cut it short.
TEST(QuoteText, QuotesWithoutCodePageRoundTrip) {
  EXPECT_EQ(TMP4::QuoteText(QStringLiteral("Say \"Hi\"")), QStringLiteral("\"Say \"\"Hi\"\"\""));
  EXPECT_EQ(TMP4::QuoteText(QString()), QStringLiteral("\"\""));
  const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
  EXPECT_EQ(TMP4::QuoteText(withNul), u'"' + withNul + u'"');
}

} // namespace
