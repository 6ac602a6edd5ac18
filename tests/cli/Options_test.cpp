// vorlix-cli's arguments read as getopt_long reads them, by the parser the program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CaseName.h"
#include "TempDir.h"
#include "WavFile.h"
#include "cli/Options.h"

namespace {

using Args = std::vector<std::string>;

// The options a run would take, in a few words: what each row checks.
std::string Summary(const TCliOptions &o) {
  // Any mode other than 1 reads as combined.
  std::string s = o.Mode == 1 ? "separate" : "combined";
  // The words come in this fixed order, whatever the order of the arguments. The last two are
  // negated, so they show only when a setting is turned off. The first element names std::pair,
  // which lets the others be plain braces.
  for (const auto &[set, word] : {std::pair{o.Quiet, " quiet"},
                                  {o.Verbose, " verbose"},
                                  {o.Recursive, " recursive"},
                                  {o.VerifyOnly, " verify"},
                                  {!o.TitleFromName, " no-title"},
                                  {!o.Cue, " no-cue"}})
    if (set)
      s += word;
  if (!o.Output.isEmpty())
    s += " o=" + o.Output.toStdString();
  s += " [" + o.EncoderOptions.toStdString() + "]";
  // A count of 0 is left out, so rows that give no --jobs need not mention it.
  if (o.Jobs)
    s += " jobs=" + std::to_string(o.Jobs);
  // Only the number of files is given, since their paths lie in a temporary folder that differs
  // between runs.
  s += " files=" + std::to_string(o.Files.size());
  for (const std::string &note : o.Warnings)
    s += " | " + note;
  return s;
}

struct Row {
  std::string Name;
  Args Arguments;       // "A" stands for a WAV file, "D" for a folder that holds only a folder
  std::string Expected; // the summary, or "error: " and the start of the usage error
};

class OptionsTest : public testing::TestWithParam<Row> {};

TEST_P(OptionsTest, ReadsAsGetoptLong) {
  TempDir dir;
  const std::string wav = WriteSilentWav(dir.file("a.wav"), 0.1);
  // The folder d has no file directly in it, only inner with one WAV file. Without -r it yields no
  // file and a warning, and with -r it yields one.
  std::filesystem::create_directories(dir.file("d/inner"));
  WriteSilentWav(dir.file("d/inner/b.wav"), 0.1);
  Args args;
  // Only an argument that is exactly "A" or "D" is replaced, so these letters inside other
  // arguments stay as they are.
  for (const std::string &arg : GetParam().Arguments)
    args.push_back(arg == "A" ? wav : arg == "D" ? dir.file("d") : arg);
  TCliOptions options;
  QString error;
  const bool read = ParseCliOptions(args, options, error);
  std::string got = read ? Summary(options) : "error: " + error.toStdString();
  // The temporary path is replaced wherever it occurs, so that a row can spell out a whole
  // warning. This must come before the cut below, which counts characters of the expected text.
  // The loop ends because each pass removes one occurrence.
  for (std::size_t at; (at = got.find(dir.file("d"))) != std::string::npos;)
    got.replace(at, dir.file("d").size(), "FOLDER");
  const std::string &expected = GetParam().Expected;
  // When both are errors, the message is cut to the length of the expected text, so a row needs to
  // give only its start. If parsing succeeds where an error was expected, the summary stays whole
  // and the comparison fails with it in view.
  if (!read && expected.rfind("error: ", 0) == 0)
    got = got.substr(0, expected.size());
  EXPECT_EQ(got, expected);
}

// The encoder options of a run that names no bitrate, with the leading space that Summary writes.
// As a std::string it can be joined to the literals on either side with +.
const std::string Cbr192 = " [-cbr 192000]";

// A lone number such as 128 that is a step gives no warning, whereas 128k gives one although it
// lands on the same step. 129 goes to 128, and 190000 is read as bit/s and goes to 192. --br keeps
// its value instead: 200kbps becomes 200000 with no warning. A prefix works if one option fits it,
// so --verif is taken and --ver refused, and errors name the full option even when a prefix or
// short form was typed. After "--", -q no longer sets quiet. A folder without usable files is only
// a warning, so parsing still succeeds with files=0.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptionsTest,
    testing::Values(
        Row{"bundled short options",
            {"-qrv", "A"},
            "combined quiet verbose recursive" + Cbr192 + " files=1"},
        Row{"value attached to -o",
            {"-o/tmp/x.m4a", "A"},
            "combined o=/tmp/x.m4a" + Cbr192 + " files=1"},
        Row{"bundle ending in -o with its value",
            {"-qo", "/tmp/x.m4a", "A"},
            "combined quiet o=/tmp/x.m4a" + Cbr192 + " files=1"},
        Row{"unique prefix of a long option",
            {"--sep", "--verif", "A"},
            "separate verify" + Cbr192 + " files=1"},
        Row{"prefix with its value after =",
            {"--out=/tmp/x.mp4", "--jo", "3", "A"},
            "combined o=/tmp/x.mp4" + Cbr192 + " jobs=3 files=1"},
        Row{"options after the files",
            {"A", "--separate", "-q"},
            "separate quiet" + Cbr192 + " files=1"},
        Row{"double dash ends the options", {"--", "-q"}, "combined" + Cbr192 + " files=0"},
        Row{"ambiguous prefix", {"--ver", "A"}, "error: Ambiguous option: --ver could be"},
        Row{"prefix of a cue flag",
            {"--no-c", "--no-t", "A"},
            "combined no-title no-cue" + Cbr192 + " files=1"},
        Row{"prefix shared by two flags", {"--no", "A"}, "error: Ambiguous option: --no could be"},
        Row{"unknown long option", {"--bogus", "A"}, "error: Unknown option: --bogus"},
        Row{"unknown short option in a bundle", {"-qx", "A"}, "error: Unknown option: -x"},
        Row{"flag given a value", {"--verify=yes", "A"}, "error: --verify takes no value."},
        Row{"prefix of a flag given a value",
            {"--sep=1", "A"},
            "error: --separate takes no value."},
        Row{"value missing at the end", {"A", "--cbr"}, "error: --cbr needs a value."},
        Row{"short value missing", {"A", "-o"}, "error: --output needs a value."},
        Row{"exact step", {"--cbr", "128", "A"}, "combined [-cbr 128000] files=1"},
        Row{"step with k",
            {"--cbr", "128k", "A"},
            "combined [-cbr 128000] files=1 | vorlix-cli: --cbr 128k: the nearest step, 128 "
            "kbit/s, is taken."},
        Row{"between steps after =",
            {"--cbr=129", "A"},
            "combined [-cbr 128000] files=1 | vorlix-cli: --cbr 129: the nearest step, 128 "
            "kbit/s, is taken."},
        Row{"bit/s",
            {"--cbr", "190000", "A"},
            "combined [-cbr 192000] files=1 | vorlix-cli: --cbr 190000: the nearest step, 192 "
            "kbit/s, is taken."},
        Row{"below every step",
            {"--cbr", "8", "A"},
            "combined [-cbr 33000] files=1 | vorlix-cli: --cbr 8: the nearest step, 33 kbit/s, is "
            "taken."},
        Row{"no bitrate", {"--cbr", "100x", "A"}, "error: --cbr takes a bitrate"},
        Row{"target bitrate with k", {"--br=200kbps", "A"}, "combined [-br 200000] files=1"},
        Row{"target bitrate out of range", {"--br", "20", "A"}, "error: --br takes a bitrate from"},
        Row{"folder holding only folders",
            {"--separate", "D"},
            "separate" + Cbr192 + " files=0 | " +
                "FOLDER holds only folders; give -r to convert the files in them."},
        Row{"skip and overwrite",
            {"--skip-existing", "--overwrite", "A"},
            "error: Give only one of --skip-existing and --overwrite."},
        Row{"per folder and separate",
            {"--per-folder", "--separate", "A"},
            "error: Give only one of --per-folder and --separate."},
        Row{"track that is no number", {"--track", "3/x", "A"}, "error: --track takes a number"},
        Row{"disc with three parts", {"--disc", "1/2/3", "A"}, "error: --disc takes a number"},
        Row{"cover that is no picture", {"--cover", "A", "A"}, "error: --cover "},
        Row{"cover missing",
            {"--cover", "/nonexistent.png", "A"},
            "error: --cover /nonexistent.png: No such file or directory"},
        Row{"template with an unknown field", {"--name", "{nope}", "A"}, "error: --name {nope}: "},
        Row{"standard output with separate",
            {"--separate", "-o", "-", "A"},
            "error: -o - writes one file"},
        Row{"standard input twice", {"-", "-"}, "error: Standard input (-) can be read only once."},
        Row{"folder holding only folders with -r",
            {"--separate", "-r", "D"},
            "separate recursive" + Cbr192 + " files=1"}),
    NamedRow());

} // namespace
