// Our encoder's and tagger's files read by the readers of the field: each sees the exact
// length (to the precision it reports), every chapter with its title and start, every tag,
// and says no warning. A reader that is not installed is skipped with a message.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <unistd.h>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

using Tags =
    std::map<std::string, std::string>; // title, artist, album, genre, year, comment, track

struct Chapter {
  double start; // seconds
  std::string title;
};

struct Reading {
  double seconds = -1; // below 0: the reader shows no length
  double step = 0;     // the precision of seconds
  std::vector<Chapter> chapters;
  Tags tags;
  std::vector<std::string> warnings;
};

struct Expected {
  int64_t samples = 0;
  int rate = 0;
  std::vector<Chapter> chapters;
  Tags tags;
};

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string Trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// What a reader says beside its data that sounds like trouble.
std::vector<std::string> Warnings(const std::string &output,
                                  const std::vector<std::string> &known = {}) {
  static const QRegularExpression trouble(
      "warn|error|fail|invalid|corrupt|unsupported|cannot|can't|could not|missing",
      QRegularExpression::CaseInsensitiveOption);
  std::vector<std::string> found;
  for (const std::string &line : Lines(output)) {
    bool isKnown = false;
    for (const std::string &k : known)
      isKnown = isKnown || line.find(k) != std::string::npos;
    if (!isKnown && trouble.match(QString::fromStdString(line)).hasMatch())
      found.push_back(line);
  }
  return found;
}

// Keeps a reader's tag under our name when the reader's name is one of ours.
void Keep(Reading &reading, const Tags &names, const std::string &key, const std::string &value) {
  const auto name = names.find(key);
  if (name != names.end())
    reading.tags[name->second] = value;
}

QJsonObject Json(const std::string &text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::string Text(const QJsonValue &value) { return value.toString().toStdString(); }

Reading FfprobeRead(const std::string &path, const TempDir &dir) {
  const std::string json = dir.file("ffprobe.json");
  const ProgramResult r = RunProgram({"ffprobe", "-v", "warning", "-of", "json", "-show_format",
                                      "-show_streams", "-show_chapters", "-o", json, path});
  Reading reading;
  // The chapter track's text samples have no decoder in FFmpeg; it reads them all the same.
  reading.warnings = Warnings(r.output, {"Unsupported codec with id 98314 for input stream 1"});
  const QJsonObject probe = Json(ReadTextFile(json));
  for (const auto &s : probe["streams"].toArray()) {
    const QJsonObject stream = s.toObject();
    if (stream["codec_type"].toString() == "audio" &&
        !stream["disposition"].toObject()["attached_pic"].toInt())
      reading.seconds =
          double(stream["duration_ts"].toInteger()) / stream["sample_rate"].toString().toDouble();
    if (stream["disposition"].toObject()["attached_pic"].toInt())
      reading.tags["cover"] = "1";
  }
  const QJsonObject tags = probe["format"].toObject()["tags"].toObject();
  for (auto it = tags.begin(); it != tags.end(); ++it)
    Keep(reading,
         {{"title", "title"},
          {"artist", "artist"},
          {"album", "album"},
          {"genre", "genre"},
          {"date", "year"},
          {"comment", "comment"},
          {"track", "track"}},
         it.key().toStdString(), Text(it.value()));
  for (const auto &c : probe["chapters"].toArray())
    reading.chapters.push_back({c.toObject()["start_time"].toString().toDouble(),
                                Text(c.toObject()["tags"].toObject()["title"])});
  return reading;
}

Reading MediaInfoRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"mediainfo", "--Output=JSON", path});
  Reading reading;
  reading.step = 0.001;
  reading.warnings = Warnings(r.output);
  bool menuRead = false;
  for (const auto &t : Json(r.output)["media"].toObject()["track"].toArray()) {
    const QJsonObject track = t.toObject();
    const QString type = track["@type"].toString();
    if (type == "General") {
      reading.seconds = track["Duration"].toString().toDouble();
      for (auto it = track.begin(); it != track.end(); ++it)
        Keep(reading,
             {{"Track", "title"},
              {"Performer", "artist"},
              {"Album", "album"},
              {"Genre", "genre"},
              {"Recorded_Date", "year"},
              {"Comment", "comment"},
              {"Track_Position", "track"},
              {"Cover", "cover"}},
             it.key().toStdString(), Text(it.value()));
      if (reading.tags.count("cover"))
        reading.tags["cover"] = reading.tags["cover"] == "Yes" ? "1" : "0";
    } else if (type == "Menu" && !menuRead) {
      // The first menu is the chapter track; its entries are named _HH_MM_SS_mmm.
      menuRead = true;
      const QJsonObject extra = track["extra"].toObject();
      static const QRegularExpression at("^_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d\\d)$");
      for (auto it = extra.begin(); it != extra.end(); ++it) {
        const auto m = at.match(it.key());
        if (m.hasMatch())
          reading.chapters.push_back({m.captured(1).toInt() * 3600.0 +
                                          m.captured(2).toInt() * 60.0 + m.captured(3).toInt() +
                                          m.captured(4).toInt() / 1000.0,
                                      Text(it.value())});
      }
    }
  }
  std::sort(reading.chapters.begin(), reading.chapters.end(),
            [](const Chapter &a, const Chapter &b) { return a.start < b.start; });
  return reading;
}

// Rows "KIND\tA\tB" from the reader's own little program.
std::vector<std::vector<std::string>> Rows(const std::string &output) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string &line : Lines(output)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
      fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// Debian's python3 module: /usr/bin/python3, as the python3 on PATH may be another one.
const char MutagenScript[] = R"(import sys, mutagen.mp4
f = mutagen.mp4.MP4(sys.argv[1])
print("length", repr(f.info.length), sep="\t")
for c in f.chapters or []:
    print("chapter", repr(c.start), c.title, sep="\t")
for key, values in (f.tags or {}).items():
    for value in values:
        print("tag", key, value[0] if isinstance(value, tuple) else value, sep="\t")
print("cover", len((f.tags or {}).get("covr", [])), sep="\t")
)";

Reading MutagenRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"/usr/bin/python3", "-c", MutagenScript, path});
  Reading reading;
  reading.step = 1e-6;
  reading.warnings = Warnings(r.output);
  if (r.exitCode != 0)
    reading.warnings.push_back("exit code " + std::to_string(r.exitCode) + ": " + r.output);
  for (const auto &row : Rows(r.output)) {
    if (row.size() == 2 && row[0] == "length")
      reading.seconds = std::stod(row[1]);
    else if (row.size() == 3 && row[0] == "chapter")
      reading.chapters.push_back({std::stod(row[1]), row[2]});
    else if (row.size() == 3 && row[0] == "tag")
      Keep(reading,
           {{"©nam", "title"},
            {"©ART", "artist"},
            {"©alb", "album"},
            {"©gen", "genre"},
            {"©day", "year"},
            {"©cmt", "comment"},
            {"trkn", "track"}},
           row[1], row[2]);
    else if (row.size() == 2 && row[0] == "cover" && row[1] != "0")
      reading.tags["cover"] = row[1];
  }
  return reading;
}

Reading TagLibRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({VORLIX_TEST_BIN_DIR "/vorlix-taglib-reader", path});
  Reading reading;
  reading.step = 0.001;
  reading.warnings = Warnings(r.output);
  for (const std::string &line : Lines(r.output)) {
    if (line.rfind("length_ms ", 0) == 0)
      reading.seconds = std::stod(line.substr(10)) / 1000.0;
    else if (line.rfind("cover ", 0) == 0 && line != "cover 0")
      reading.tags["cover"] = line.substr(6);
  }
  for (const auto &row : Rows(r.output))
    if (row.size() == 2 && row[0].rfind("tag ", 0) == 0)
      Keep(reading,
           {{"TITLE", "title"},
            {"ARTIST", "artist"},
            {"ALBUM", "album"},
            {"GENRE", "genre"},
            {"DATE", "year"},
            {"COMMENT", "comment"},
            {"TRACKNUMBER", "track"}},
           row[0].substr(4), row[1]);
  return reading;
}

Reading AtomicParsleyRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"AtomicParsley", path, "-t"});
  Reading reading;
  reading.warnings = Warnings(r.output);
  static const QRegularExpression atom("Atom \"(.{4})\" contains: (.*)$");
  for (const std::string &line : Lines(r.output)) {
    const auto m = atom.match(QString::fromStdString(line));
    if (!m.hasMatch())
      continue;
    std::string value = m.captured(2).toStdString();
    if (m.captured(1) == "covr")
      value = value.substr(0, value.find(' ')); // "1 piece of artwork"
    Keep(reading,
         {{"©nam", "title"},
          {"©ART", "artist"},
          {"©alb", "album"},
          {"©gen", "genre"},
          {"gnre", "genre"},
          {"©day", "year"},
          {"©cmt", "comment"},
          {"trkn", "track"},
          {"covr", "cover"}},
         m.captured(1).toStdString(), value);
  }
  return reading;
}

Reading ExifToolRead(const std::string &path, const TempDir &) {
  // -ee: the chapter track's samples too, not only the chapter list.
  const ProgramResult r = RunProgram({"exiftool", "-a", "-G1", "-s", "-ee", "-n", path});
  Reading reading;
  reading.step = 1e-6;
  reading.warnings = Warnings(r.output);
  double sampleTime = -1;
  for (const std::string &line : Lines(r.output)) {
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
      continue;
    const std::string group = line.substr(1, close - 1);
    const std::string name = Trim(line.substr(close + 1, colon - close - 1));
    const std::string value = line.substr(colon + 3);
    if (group == "Track1" && name == "MediaDuration")
      reading.seconds = std::stod(value);
    else if (group == "ItemList")
      Keep(reading,
           {{"Title", "title"},
            {"Artist", "artist"},
            {"Album", "album"},
            {"Genre", "genre"},
            {"ContentCreateDate", "year"},
            {"Comment", "comment"},
            {"TrackNumber", "track"}},
           name, value);
    if (group == "ItemList" && name == "CoverArt")
      reading.tags["cover"] = "1";
    if (name == "SampleTime")
      sampleTime = std::stod(value);
    else if (name == "Text" && sampleTime >= 0) {
      reading.chapters.push_back({sampleTime, value});
      sampleTime = -1;
    }
  }
  return reading;
}

Reading FaadRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"faad", "-i", path});
  Reading reading;
  reading.step = 1e-9;
  reading.warnings = Warnings(r.output);
  double samples = -1, rate = 0;
  bool inTags = false;
  for (const std::string &line : Lines(r.output)) {
    if (line.rfind("Total samples:", 0) == 0)
      samples = std::stod(Trim(line.substr(14)));
    else if (line.rfind("Samplerate:", 0) == 0)
      rate = std::stod(Trim(line.substr(11)));
    else if (line.rfind("----------tag list", 0) == 0)
      inTags = true;
    else if (line.rfind("-----", 0) == 0)
      inTags = false;
    else if (inTags && line.find(" : ") != std::string::npos) {
      const size_t colon = line.find(" : ");
      std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 3));
      // faad names no genre atom of this kind: it shows the atom's own four bytes.
      if (key.size() > 3 && key.substr(key.size() - 4) == "gen'")
        key = "Genre";
      if (key == "Track")
        value = value.substr(0, value.find('/'));
      Keep(reading,
           {{"Title", "title"},
            {"Artist", "artist"},
            {"Album", "album"},
            {"Genre", "genre"},
            {"Date", "year"},
            {"Comment", "comment"},
            {"Track", "track"},
            {"Cover", "cover"}},
           key, value);
    }
  }
  if (samples >= 0 && rate > 0)
    reading.seconds = samples / rate;
  return reading;
}

Reading GstRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"gst-discoverer-1.0", "-v", path});
  Reading reading;
  reading.step = 0.001;
  reading.warnings = Warnings(r.output);
  bool inProperties = false;
  for (const std::string &line : Lines(r.output)) {
    if (line == "Properties:")
      inProperties = true;
    else if (line.rfind("  container", 0) == 0)
      inProperties = false;
    const std::string row = Trim(line);
    const size_t colon = row.find(": ");
    if (!inProperties || colon == std::string::npos)
      continue;
    const std::string key = row.substr(0, colon), value = row.substr(colon + 2);
    if (key == "Duration") {
      int h = 0, m = 0;
      double s = 0;
      if (std::sscanf(value.c_str(), "%d:%d:%lf", &h, &m, &s) == 3)
        reading.seconds = h * 3600.0 + m * 60.0 + s;
    }
    Keep(reading,
         {{"title", "title"},
          {"artist", "artist"},
          {"album", "album"},
          {"genre", "genre"},
          {"datetime", "year"},
          {"comment", "comment"},
          {"track number", "track"}},
         key, value);
    if (key == "image")
      reading.tags["cover"] = "1";
  }
  return reading;
}

const char MpvScript[] = R"(mp.register_event("file-loaded", function()
  print("duration\t" .. mp.get_property("duration"))
  for _, c in ipairs(mp.get_property_native("chapter-list") or {}) do
    print(string.format("chapter\t%.6f\t%s", c.time, c.title or ""))
  end
  for k, v in pairs(mp.get_property_native("metadata") or {}) do print("tag\t" .. k .. "\t" .. v) end
  mp.command("quit")
end)
)";

Reading MpvRead(const std::string &path, const TempDir &dir) {
  const std::string script = dir.file("readout.lua");
  WriteTextFile(script, MpvScript);
  const ProgramResult r = RunProgram({"mpv", "--no-config", "--msg-level=all=warn,readout=info",
                                      "--ao=null", "--vo=null", "--script=" + script, path});
  Reading reading;
  reading.step = 0.001;
  for (const std::string &line : Lines(r.output))
    if (!line.empty() && line.rfind("[readout] ", 0) != 0)
      reading.warnings.push_back(line); // at warning level, every other row is one
  std::string rows;
  for (const std::string &line : Lines(r.output))
    if (line.rfind("[readout] ", 0) == 0)
      rows += Trim(line.substr(10)) + "\n";
  for (const auto &row : Rows(rows)) {
    if (row.size() == 2 && row[0] == "duration")
      reading.seconds = std::stod(row[1]);
    else if (row.size() == 3 && row[0] == "chapter")
      reading.chapters.push_back({std::stod(row[1]), row[2]});
    else if (row.size() == 3 && row[0] == "tag")
      Keep(reading,
           {{"title", "title"},
            {"artist", "artist"},
            {"album", "album"},
            {"genre", "genre"},
            {"date", "year"},
            {"comment", "comment"},
            {"track", "track"}},
           row[1], row[2]);
  }
  return reading;
}

struct Reader {
  const char *name;
  const char *program; // the reader is skipped when this is not installed
  bool showsLength;
  bool showsChapters;
  std::function<Reading(const std::string &, const TempDir &)> read;
};

void PrintTo(const Reader &reader, std::ostream *os) { *os << reader.name; }

bool Installed(const Reader &reader, std::string &why) {
  const std::string program = reader.program;
  if (program == "mutagen") {
    const ProgramResult r = RunProgram({"/usr/bin/python3", "-c", "import mutagen.mp4"});
    why = "python3-mutagen is not installed for /usr/bin/python3";
    return r.exitCode == 0;
  }
  why = program + " is not installed";
  return program.find('/') != std::string::npos ? access(program.c_str(), X_OK) == 0
                                                : !FindProgram(program).empty();
}

const std::string Encoder = BuiltProgram("neroAacEnc.exe");
const std::string Tagger = BuiltProgram("neroAacTag.exe");

// A sine WAV of exactly this many samples at 44.1 kHz stereo.
std::string Wav(const TempDir &dir, const std::string &name, int64_t samples, int hz) {
  const std::string path = dir.file(name);
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", path, "synth",
           std::to_string(samples) + "s", "sine", std::to_string(hz), "gain", "-6"});
  return path;
}

const Tags Shared = {{"artist", "Björk & 日本"},
                     {"album", "Ærø – Album"},
                     {"genre", "Jazz"},
                     {"year", "2024"},
                     {"comment", "Ça va"}};

std::vector<std::string> TagArgs(const Tags &tags) {
  static const Tags keys = {{"title", "Title"}, {"artist", "Artist"}, {"album", "Album"},
                            {"genre", "Genre"}, {"year", "Year"},     {"comment", "Comment"},
                            {"track", "Track"}};
  std::vector<std::string> args;
  for (const auto &[key, value] : tags)
    args.push_back("-meta:" + keys.at(key) + "=" + value);
  return args;
}

// Three sources in one file: a chapter each, unicode titles, the shared tags on the file.
Expected MakeCombined(const TempDir &dir, const std::string &out) {
  const std::vector<int64_t> lengths = {81049, 60776, 91878};
  const std::vector<std::string> titles = {"Ünïcødé ☃ one", "Zwei “quotes”", "三"};
  std::vector<std::string> encode = {Encoder, "-cbr", "128000"};
  std::vector<std::string> tag = {Tagger, out};
  Expected expected{0, 44100, {}, Shared};
  for (size_t i = 0; i < lengths.size(); ++i) {
    encode.insert(encode.end(), {"-if", Wav(dir, "in" + std::to_string(i) + ".wav", lengths[i],
                                            440 + 110 * int(i))});
    expected.chapters.push_back({double(expected.samples) / 44100, titles[i]});
    expected.samples += lengths[i];
    Tags tags = Shared;
    tags["title"] = titles[i];
    tags["track"] = std::to_string(i + 1);
    tag.push_back("-chapter:" + std::to_string(i + 1));
    for (const std::string &arg : TagArgs(tags))
      tag.push_back(arg);
  }
  encode.insert(encode.end(), {"-of", out});
  MustRun(encode);
  MustRun(tag);
  // A combined file is titled by the album its chapters share.
  expected.tags["title"] = Shared.at("album");
  return expected;
}

// One source at a variable rate: every tag on the file.
Expected MakeSeparate(const TempDir &dir, const std::string &out) {
  Expected expected{55838, 44100, {{0, "Ganz “allein” ☃"}}, Shared};
  expected.tags["title"] = expected.chapters[0].title;
  expected.tags["track"] = "7";
  MustRun({Encoder, "-q", "0.4", "-if", Wav(dir, "one.wav", expected.samples, 330), "-of", out});
  std::vector<std::string> tag = {Tagger, out, "-chapter:1"};
  for (const std::string &arg : TagArgs(expected.tags))
    tag.push_back(arg);
  MustRun(tag);
  return expected;
}

class Readers : public testing::TestWithParam<Reader> {
protected:
  void SetUp() override {
    std::string why;
    if (!Installed(GetParam(), why))
      GTEST_SKIP() << why;
  }

  void ExpectSeen(const Expected &expected, const std::string &path) {
    const Reader &reader = GetParam();
    const Reading reading = reader.read(path, dir);
    EXPECT_EQ(reading.warnings, std::vector<std::string>{});
    if (reader.showsLength) {
      // Rounded to the reader's step, either way.
      EXPECT_NEAR(reading.seconds, double(expected.samples) / expected.rate, reading.step + 1e-9);
    }
    if (reader.showsChapters) {
      ASSERT_EQ(reading.chapters.size(), expected.chapters.size());
      for (size_t i = 0; i < expected.chapters.size(); ++i) {
        EXPECT_EQ(reading.chapters[i].title, expected.chapters[i].title) << "chapter " << i + 1;
        EXPECT_NEAR(reading.chapters[i].start, expected.chapters[i].start, 0.001)
            << "chapter " << i + 1;
      }
    }
    for (const auto &[key, value] : expected.tags) {
      const auto seen = reading.tags.find(key);
      ASSERT_NE(seen, reading.tags.end()) << key;
      EXPECT_EQ(seen->second, value) << key;
    }
  }

  TempDir dir;
};

TEST_P(Readers, SeeTheCombinedFile) {
  const std::string out = dir.file("Album.m4a");
  ExpectSeen(MakeCombined(dir, out), out);
}

TEST_P(Readers, SeeTheSeparateFile) {
  const std::string out = dir.file("One.m4b");
  ExpectSeen(MakeSeparate(dir, out), out);
}

TEST_P(Readers, ShowAll300Chapters) {
  if (!GetParam().showsChapters)
    GTEST_SKIP() << GetParam().name << " shows no chapters";
  if (std::string(GetParam().name) == "mutagen")
    GTEST_SKIP() << "mutagen reads only the movie's chapter list, whose count is one byte, and "
                    "above 255 chapters the file has none";
  const std::string in = dir.file("short.wav"), out = dir.file("many.m4a");
  MustRun({"sox", "-r", "8000", "-c", "1", "-n", "-b", "16", in, "synth", "400s", "sine", "440"});
  std::vector<std::string> encode = {Encoder, "-cbr", "16000"};
  Expected expected{300 * 400, 8000, {}, {}};
  for (int i = 0; i < 300; ++i) {
    encode.insert(encode.end(), {"-if", in});
    expected.chapters.push_back({i * 0.05, "Chapter " + std::to_string(i + 1)});
  }
  encode.insert(encode.end(), {"-of", out});
  MustRun(encode);
  ExpectSeen(expected, out);
}

INSTANTIATE_TEST_SUITE_P(
    Each, Readers,
    testing::Values(Reader{"ffprobe", "ffprobe", true, true, FfprobeRead},
                    Reader{"mediainfo", "mediainfo", true, true, MediaInfoRead},
                    Reader{"mutagen", "mutagen", true, true, MutagenRead},
                    Reader{"TagLib", VORLIX_TEST_BIN_DIR "/vorlix-taglib-reader", true, false,
                           TagLibRead},
                    Reader{"AtomicParsley", "AtomicParsley", false, false, AtomicParsleyRead},
                    Reader{"exiftool", "exiftool", true, true, ExifToolRead},
                    Reader{"faad", "faad", true, false, FaadRead},
                    // It never shows the chapters of an MP4 file.
                    Reader{"gst_discoverer", "gst-discoverer-1.0", true, false, GstRead},
                    Reader{"mpv", "mpv", true, true, MpvRead}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
