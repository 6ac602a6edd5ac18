// Our encoder's and tagger's files read by the readers of the field: each sees the exact
// length (to the precision it reports), every chapter with its title and start, every tag,
// and says no warning. A reader that is not installed is skipped with a message.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "CaseName.h"
#include "RunProgram.h"
#include "TempDir.h"

namespace {

// title, artist, album, genre, year, comment, track, tracktotal, disc, disctotal, albumartist,
// composer; "cover" ("1" when there is one), "cover.type" ("jpeg" or "png"), "cover.size"
// (bytes) and "cover.md5" (of its bytes).
using TagMap = std::map<std::string, std::string>;

// Used for both sides of the comparison: the expected starts are computed from sample counts, the
// read ones come as each reader prints them, so ExpectSeen compares starts with a tolerance and
// titles exactly.
struct Chapter {
  double Start; // seconds
  std::string Title;
};

// A length the reader shows, and the precision it shows it to.
struct Length {
  // Which of the reader's lengths this is; it is printed when the comparison fails, as one reader
  // may show several.
  std::string What;
  double Seconds;
  // In seconds. With 0 the length must equal the exact one but for 1e-9 of floating point error;
  // with 0.001 the reader counts in milliseconds.
  double Step;
};

// What one reader said of one file, already turned into our tag names and seconds, so that
// ExpectSeen can treat the readers alike. A list left empty means the reader showed nothing of the
// kind, and it is the Reader row that says whether that is a failure.
struct Reading {
  std::vector<Length> Lengths;
  std::vector<Chapter> Chapters;
  TagMap Tags;
  std::vector<std::string> Warnings;
};

// What the encoder and tagger were asked to write. The length is kept as samples and rate, not
// seconds, so that no rounding enters before ExpectSeen divides the two. Tags holds the cover's
// keys too, filled in by Picture.
struct Expected {
  int64_t Samples = 0;
  int Rate = 0;
  std::vector<Chapter> Chapters;
  TagMap Tags;
  std::set<std::string> Absent = {}; // tags no reader may show
};

// Splits at line feeds. A final line feed adds no empty line, but empty lines in between are kept
// and a carriage return stays at the end of its line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Takes off blanks, tabs and carriage returns at both ends, but not line feeds. A text of nothing
// else gives an empty string; without that early return substr would be called with npos and
// throw.
std::string Trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// What a reader says beside its data that sounds like trouble.
std::vector<std::string> Warnings(const std::string &output,
                                  const std::vector<std::string> &known = {}) {
  // The words are looked for anywhere in a line, in any case. Most readers print tags and titles
  // in the same output, so a test value holding one of these words, such as a title with "missing"
  // in it, would be taken for a warning.
  static const QRegularExpression trouble(
      "warn|error|fail|invalid|corrupt|unsupported|cannot|can't|could not|missing",
      QRegularExpression::CaseInsensitiveOption);
  std::vector<std::string> found;
  for (const std::string &line : Lines(output)) {
    bool isKnown = false;
    // A known phrase excuses the whole line it stands in, so it should be long enough to fit only
    // that one message.
    for (const std::string &k : known)
      isKnown = isKnown || line.find(k) != std::string::npos;
    if (!isKnown && trouble.match(QString::fromStdString(line)).hasMatch())
      found.push_back(line);
  }
  return found;
}

// A number as readers show it with its total ("7/12", "7 of 12") kept as the two tags.
void KeepNumber(Reading &reading, const std::string &key, const std::string &value) {
  // Anchored at both ends, so that only a value that is nothing but two numbers is split. "7/12"
  // under "track" gives track = 7 and tracktotal = 12; a plain "7" does not match and sets track
  // alone, leaving any total already read as it is.
  static const QRegularExpression pair("^\\s*(\\d+)\\s*(?:/|of)\\s*(\\d+)\\s*$");
  const auto m = pair.match(QString::fromStdString(value));
  if (!m.hasMatch()) {
    reading.Tags[key] = value;
    return;
  }
  reading.Tags[key] = m.captured(1).toStdString();
  reading.Tags[key + "total"] = m.captured(2).toStdString();
}

// FFmpeg's metadata names, as ffprobe and mpv (which reads through FFmpeg) show them.
const TagMap FfmpegNames = {
    {"title", "title"},      {"artist", "artist"}, {"album", "album"},
    {"genre", "genre"},      {"date", "year"},     {"comment", "comment"},
    {"track", "track"},      {"disc", "disc"},     {"album_artist", "albumartist"},
    {"composer", "composer"}};

// Keeps a reader's tag under our name when the reader's name is one of ours.
void Keep(Reading &reading, const TagMap &names, const std::string &key, const std::string &value) {
  // A name that is not in the map is dropped without a word. A missing entry thus shows up as a
  // missing tag when the tag is expected, but goes unnoticed when the tag is listed in Absent. A
  // name seen twice keeps its last value.
  const auto name = names.find(key);
  if (name == names.end())
    return;
  if (name->second == "track" || name->second == "disc")
    KeepNumber(reading, name->second, value);
  else
    reading.Tags[name->second] = value;
}

// Gives lower-case hex, the same form as Python's hexdigest, so that the sum printed by the
// mutagen script can be compared with it as text.
std::string Md5(const std::string &bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// The cover as the reader shows it: its type ("mjpeg", "image/jpeg", ".jpg" all as "jpeg"),
// its size and its bytes where it shows them.
void KeepCover(Reading &reading, std::string type, long long size = -1,
               const std::string *bytes = nullptr) {
  // Only what the reader told is set: an empty type, a negative size or null bytes leave their
  // keys out. ExpectSeen fails on a key left out unless the reader's Hides names it. When the
  // bytes are given, their count replaces the size passed in.
  reading.Tags["cover"] = "1";
  if (type == "mjpeg" || type == "image/jpeg" || type == "jpg" || type == "JPEG")
    type = "jpeg";
  if (type == "image/png" || type == "PNG")
    type = "png";
  if (!type.empty())
    reading.Tags["cover.type"] = type;
  if (bytes) {
    size = static_cast<long long>(bytes->size());
    reading.Tags["cover.md5"] = Md5(*bytes);
  }
  if (size >= 0)
    reading.Tags["cover.size"] = std::to_string(size);
}

// Text that is not JSON gives an empty object instead of an error. A reader that printed nothing
// usable then ends as an empty Reading, which ExpectSeen reports as missing lengths or tags.
QJsonObject Json(const std::string &text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A value that is not a JSON string, a number for instance, gives an empty text. It fits only
// fields that the reader writes in quotes.
std::string Text(const QJsonValue &value) { return value.toString().toStdString(); }

Reading FfprobeRead(const std::string &path, const TempDir &dir) {
  const std::string json = dir.file("ffprobe.json");
  // The JSON goes to a file of its own with -o, so that r.Output holds only messages and no tag
  // value is searched for words of trouble.
  const ProgramResult r = RunProgram({"ffprobe", "-v", "warning", "-of", "json", "-show_format",
                                      "-show_streams", "-show_chapters", "-o", json, path});
  Reading reading;
  // The chapter track's text samples have no decoder in FFmpeg; it reads them all the same.
  // FFmpeg's reader says "timescale not set" of every cover picture, of its own files too.
  reading.Warnings = Warnings(
      r.Output, {"Unsupported codec with id 98314 for input stream 1", "timescale not set"});
  const QJsonObject probe = Json(ReadTextFile(json));
  for (const auto &s : probe["streams"].toArray()) {
    const QJsonObject stream = s.toObject();
    if (stream["codec_type"].toString() == "audio" &&
        !stream["disposition"].toObject()["attached_pic"].toInt()) {
      // The duration in time base units over the sample rate is the length in seconds when the
      // stream's time base is one sample. For the combined file that is 233703 / 44100 = 5.299388,
      // compared with no allowance for a step, so one sample too many fails.
      reading.Lengths.push_back(
          {"the stream's samples",
           double(stream["duration_ts"].toInteger()) / stream["sample_rate"].toString().toDouble(),
           0});
      reading.Lengths.push_back({"the stream's", stream["duration"].toString().toDouble(), 1e-6});
    }
    // FFmpeg shows a cover as a stream with the attached_pic mark, and its codec name, "mjpeg" or
    // "png", is the picture's type.
    if (stream["disposition"].toObject()["attached_pic"].toInt())
      KeepCover(reading, Text(stream["codec_name"]));
  }
  reading.Lengths.push_back(
      {"the file's", probe["format"].toObject()["duration"].toString().toDouble(), 1e-6});
  const QJsonObject tags = probe["format"].toObject()["tags"].toObject();
  for (auto it = tags.begin(); it != tags.end(); ++it)
    Keep(reading, FfmpegNames, it.key().toStdString(), Text(it.value()));
  for (const auto &c : probe["chapters"].toArray())
    reading.Chapters.push_back({c.toObject()["start_time"].toString().toDouble(),
                                Text(c.toObject()["tags"].toObject()["title"])});
  return reading;
}

Reading MediaInfoRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"mediainfo", "--Output=JSON", path});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // Menus after the first are passed over, as their entries would be added to the same chapter
  // list and upset its count.
  bool menuRead = false;
  for (const auto &t : Json(r.Output)["media"].toObject()["track"].toArray()) {
    const QJsonObject track = t.toObject();
    const QString type = track["@type"].toString();
    if (type == "Audio")
      reading.Lengths.push_back({"the audio's", track["Duration"].toString().toDouble(), 0.001});
    if (type == "General") {
      reading.Lengths.push_back({"the file's", track["Duration"].toString().toDouble(), 0.001});
      // All of the track's fields are offered to Keep, which takes the ones named here. MediaInfo
      // gives a number and its total as two fields, so KeepNumber finds no pair and stores each
      // plainly.
      for (auto it = track.begin(); it != track.end(); ++it)
        Keep(reading,
             {{"Track", "title"},
              {"Performer", "artist"},
              {"Album", "album"},
              {"Genre", "genre"},
              {"Recorded_Date", "year"},
              {"Comment", "comment"},
              {"Track_Position", "track"},
              {"Track_Position_Total", "tracktotal"},
              {"Part_Position", "disc"},
              {"Part_Position_Total", "disctotal"},
              {"Album_Performer", "albumartist"},
              {"Composer", "composer"}},
             it.key().toStdString(), Text(it.value()));
      if (Text(track["Cover"]) == "Yes")
        KeepCover(reading, "");
    } else if (type == "Menu" && !menuRead) {
      // The first menu is the chapter track; its entries are named _HH_MM_SS_mmm.
      menuRead = true;
      const QJsonObject extra = track["extra"].toObject();
      // The time is the key and the title its value: "_00_00_01_838" is 1.838 s, against the
      // second chapter's exact 81049 / 44100 = 1.837846. Other keys in the same object do not
      // match and are skipped.
      static const QRegularExpression at("^_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d\\d)$");
      for (auto it = extra.begin(); it != extra.end(); ++it) {
        const auto m = at.match(it.key());
        if (m.hasMatch())
          reading.Chapters.push_back({m.captured(1).toInt() * 3600.0 +
                                          m.captured(2).toInt() * 60.0 + m.captured(3).toInt() +
                                          m.captured(4).toInt() / 1000.0,
                                      Text(it.value())});
      }
    }
  }
  // The entries came in the order of the object's keys; ExpectSeen compares chapters by position,
  // so they are put in order of time.
  std::sort(reading.Chapters.begin(), reading.Chapters.end(),
            [](const Chapter &a, const Chapter &b) { return a.Start < b.Start; });
  return reading;
}

// Rows "KIND\tA\tB" from the reader's own little program.
std::vector<std::vector<std::string>> Rows(const std::string &output) {
  // An empty field between two tabs is kept, but one after the last tab is not: "chapter\t0.0\t"
  // gives two fields. The callers test the number of fields, so a chapter without a title is left
  // out and shows as a wrong chapter count.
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
// Its releases before the mend divide the chapter list's times by the movie's time scale as if
// it were 1000 (they are counted in 100 ns whatever the scale): then its own parse is undone,
// so that the test still reads what the list holds.
const char MutagenScript[] = R"(import hashlib, inspect, sys, mutagen.mp4
f = mutagen.mp4.MP4(sys.argv[1])
print("length", repr(f.info.length), sep="\t")
misread = "_timescale" in inspect.getsource(mutagen.mp4.MP4Chapters._parse_chpl)
for c in f.chapters or []:
    start = c.start * f.chapters._timescale / 1000 if misread else c.start
    print("chapter", repr(start), c.title, sep="\t")
for key, values in (f.tags or {}).items():
    for value in values:
        if key == "covr":
            kind = {13: "jpeg", 14: "png"}.get(value.imageformat, "other")
            print("cover", kind, hashlib.md5(bytes(value)).hexdigest(), len(value), sep="\t")
        elif isinstance(value, tuple):
            print("tag", key, "%d/%d" % value, sep="\t")
        else:
            print("tag", key, value, sep="\t")
)";

Reading MutagenRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"/usr/bin/python3", "-c", MutagenScript, path});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // Catches a script that stopped without any of the words Warnings looks for. The output goes
  // into the message, as otherwise only missing values would be reported.
  if (r.ExitCode != 0)
    reading.Warnings.push_back("exit code " + std::to_string(r.ExitCode) + ": " + r.Output);
  // Each row is taken only with its full number of fields, so stray output is not mistaken for
  // data and no index runs past the end. The numbers come from repr, which prints a float with all
  // the digits needed to read it back.
  for (const auto &row : Rows(r.Output)) {
    if (row.size() == 2 && row[0] == "length")
      reading.Lengths.push_back({"length", std::stod(row[1]), 1e-6});
    else if (row.size() == 3 && row[0] == "chapter")
      reading.Chapters.push_back({std::stod(row[1]), row[2]});
    else if (row.size() == 3 && row[0] == "tag")
      Keep(reading,
           {{"©nam", "title"},
            {"©ART", "artist"},
            {"©alb", "album"},
            {"©gen", "genre"},
            {"©day", "year"},
            {"©cmt", "comment"},
            {"trkn", "track"},
            {"disk", "disc"},
            {"aART", "albumartist"},
            {"©wrt", "composer"}},
           row[1], row[2]);
    else if (row.size() == 4 && row[0] == "cover") {
      // The script has already hashed the picture, so there are no bytes to hand over. KeepCover
      // gets the type and size, and the sum is stored beside them.
      KeepCover(reading, row[1], std::stoll(row[3]));
      reading.Tags["cover.md5"] = row[2];
    }
  }
  return reading;
}

Reading TagLibRead(const std::string &path, const TempDir &dir) {
  // The helper program is given this path as its second argument and the picture is read back from
  // it, so that its size and sum come from the bytes and not from a printed claim.
  const std::string picture = dir.file("taglib-cover");
  const ProgramResult r = RunProgram({VORLIX_TEST_BIN_DIR "/vorlix-taglib-reader", path, picture});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // The output is gone through twice: here for the rows split by blanks, the length and the cover,
  // and below for the tag rows, whose value follows a tab and may hold blanks itself.
  for (const std::string &line : Lines(r.Output)) {
    if (line.rfind("length_ms ", 0) == 0)
      reading.Lengths.push_back({"length", std::stod(line.substr(10)) / 1000.0, 0.001});
    else if (line.rfind("cover ", 0) == 0 && line != "cover 0") {
      // Read only when a cover was announced; "cover 0" means there is none. The type is the last
      // word of the line.
      const std::string bytes = ReadTextFile(picture);
      KeepCover(reading, line.substr(line.rfind(' ') + 1), -1, &bytes);
    }
  }
  for (const auto &row : Rows(r.Output))
    if (row.size() == 2 && row[0].rfind("tag ", 0) == 0)
      Keep(reading,
           {{"TITLE", "title"},
            {"ARTIST", "artist"},
            {"ALBUM", "album"},
            {"GENRE", "genre"},
            {"DATE", "year"},
            {"COMMENT", "comment"},
            {"TRACKNUMBER", "track"},
            {"DISCNUMBER", "disc"},
            {"ALBUMARTIST", "albumartist"},
            {"COMPOSER", "composer"}},
           row[0].substr(4), row[1]);
  return reading;
}

Reading AtomicParsleyRead(const std::string &path, const TempDir &dir) {
  const ProgramResult r = RunProgram({"AtomicParsley", path, "-t"});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // The name is matched on the decoded text, where "©" is one character, so "©nam" is four. On the
  // UTF-8 bytes it would be five and the pattern would miss it.
  static const QRegularExpression atom("Atom \"(.{4})\" contains: (.*)$");
  for (const std::string &line : Lines(r.Output)) {
    const auto m = atom.match(QString::fromStdString(line));
    if (!m.hasMatch())
      continue;
    const std::string value = m.captured(2).toStdString();
    if (m.captured(1) == "covr") {
      // "1 piece of artwork": extracted beside a copy, named with the picture's type.
      const std::string copy = dir.file("ap.m4a");
      WriteTextFile(copy, ReadTextFile(path));
      const ProgramResult extracted = RunProgram({"AtomicParsley", copy, "-E"});
      static const QRegularExpression to("Extracted artwork to file: (.*)$");
      // Without the multiline option "$" matches only at the end of the text or before its last
      // line feed, so the message must be the last line printed. If it is not found, file stays
      // empty and the cover is kept with size 0 and no type, which fails the comparison.
      const auto e = to.match(QString::fromStdString(Trim(extracted.Output)));
      const std::string file = e.hasMatch() ? e.captured(1).toStdString() : std::string();
      const std::string bytes = file.empty() ? std::string() : ReadTextFile(file);
      KeepCover(reading, file.substr(file.rfind('.') + 1), -1, &bytes);
      continue;
    }
    Keep(reading,
         {{"©nam", "title"},
          {"©ART", "artist"},
          {"©alb", "album"},
          {"©gen", "genre"},
          {"gnre", "genre"},
          {"©day", "year"},
          {"©cmt", "comment"},
          {"trkn", "track"},
          {"disk", "disc"},
          {"aART", "albumartist"},
          {"©wrt", "composer"}},
         m.captured(1).toStdString(), value);
  }
  return reading;
}

Reading ExifToolRead(const std::string &path, const TempDir &) {
  // With -b the picture's raw bytes are the output, and all of it is hashed below, so the two -q
  // keep other messages from being mixed in.
  const ProgramResult picture = RunProgram({"exiftool", "-q", "-q", "-b", "-CoverArt", path});
  // -ee: the chapter track's samples too, not only the chapter list.
  const ProgramResult r = RunProgram({"exiftool", "-a", "-G1", "-s", "-ee", "-n", path});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // The time of the chapter sample being read, or -1 when none is pending.
  double sampleTime = -1;
  for (const std::string &line : Lines(r.Output)) {
    // A row looks like "[ItemList] Title : Name". The first " : " ends the name, so a value may
    // hold another one; lines without a bracketed group and that separator are passed over.
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
      continue;
    const std::string group = line.substr(1, close - 1);
    const std::string name = Trim(line.substr(close + 1, colon - close - 1));
    const std::string value = line.substr(colon + 3);
    // The movie's, the audio track's and its media's.
    if ((group == "QuickTime" && name == "Duration") ||
        (group == "Track1" && (name == "TrackDuration" || name == "MediaDuration")))
      reading.Lengths.push_back({group + " " + name, std::stod(value), 1e-6});
    else if (group == "ItemList")
      Keep(reading,
           {{"Title", "title"},
            {"Artist", "artist"},
            {"Album", "album"},
            {"Genre", "genre"},
            {"ContentCreateDate", "year"},
            {"Comment", "comment"},
            {"TrackNumber", "track"},
            {"DiskNumber", "disc"},
            {"AlbumArtist", "albumartist"},
            {"Composer", "composer"}},
           name, value);
    if (group == "ItemList" && name == "CoverArt")
      KeepCover(reading, "", -1, &picture.Output);
    // A sample's time comes on one row and its text on a later one. The time is used up by the
    // first text after it, so a text without a time of its own adds no chapter.
    if (name == "SampleTime")
      sampleTime = std::stod(value);
    else if (name == "Text" && sampleTime >= 0) {
      reading.Chapters.push_back({sampleTime, value});
      sampleTime = -1;
    }
  }
  return reading;
}

Reading FaadRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"faad", "-i", path});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // Both start at values that no file has, so that a length is added only when the two rows were
  // found and there is no division by zero. The quotient is exact to the sample, hence the step of
  // 0.
  double samples = -1, rate = 0;
  bool inTags = false;
  // The order of the tests matters: the heading of the tag list starts with dashes too, so it must
  // be tried before the plain rule of dashes that ends the list.
  for (const std::string &line : Lines(r.Output)) {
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
      if (key == "Cover image") {
        KeepCover(reading, ""); // "(unknown data type)"
        continue;
      }
      Keep(reading,
           {{"Title", "title"},
            {"Artist", "artist"},
            {"Album", "album"},
            {"Genre", "genre"},
            {"Date", "year"},
            {"Comment", "comment"},
            {"Track", "track"},
            {"Disc#", "disc"},
            {"Album Artist", "albumartist"},
            {"Composer", "composer"}},
           key, value);
    }
  }
  if (samples >= 0 && rate > 0)
    reading.Lengths.push_back({"samples", samples / rate, 0});
  return reading;
}

Reading GstRead(const std::string &path, const TempDir &) {
  const ProgramResult r = RunProgram({"gst-discoverer-1.0", "-v", path});
  Reading reading;
  reading.Warnings = Warnings(r.Output);
  // Tags are taken only between "Properties:" and the indented "container" row, which starts the
  // stream details, so that names repeated there do not overwrite the file's own.
  bool inProperties = false;
  for (const std::string &line : Lines(r.Output)) {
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
      // The form is hours:minutes:seconds with nine decimals: "0:00:01.266167800" is 1.2661678 s.
      // A value that does not give all three parts adds no length, and ExpectSeen then finds the
      // list empty.
      int h = 0, m = 0;
      double s = 0;
      if (std::sscanf(value.c_str(), "%d:%d:%lf", &h, &m, &s) == 3)
        reading.Lengths.push_back({"duration", h * 3600.0 + m * 60.0 + s, 1e-9});
    }
    Keep(reading,
         {{"title", "title"},
          {"artist", "artist"},
          {"album", "album"},
          {"genre", "genre"},
          {"datetime", "year"},
          {"comment", "comment"},
          {"track number", "track"},
          {"track count", "tracktotal"},
          {"album disc number", "disc"},
          {"album disc count", "disctotal"},
          {"disc number", "disc"},
          {"disc count", "disctotal"},
          {"album artist", "albumartist"},
          {"composer", "composer"}},
         key, value);
    // "buffer of 552 bytes, type: image/png"
    static const QRegularExpression image("^buffer of (\\d+) bytes, type: ([^,\\s]+)");
    // The size and type are what the reader prints of the picture; its bytes are not shown, so no
    // sum can be made.
    if (const auto m = image.match(QString::fromStdString(value)); key == "image" && m.hasMatch())
      KeepCover(reading, m.captured(2).toStdString(), m.captured(1).toLongLong());
  }
  return reading;
}

// Waits for file-loaded because the properties have no values before that, prints rows split by
// tabs for Rows, and then quits, as mpv would otherwise play the file to its end.
const char MpvScript[] = R"(mp.register_event("file-loaded", function()
  print("duration\t" .. mp.get_property("duration"))
  for _, c in ipairs(mp.get_property_native("chapter-list") or {}) do
    print(string.format("chapter\t%.6f\t%s", c.time, c.title or ""))
  end
  for k, v in pairs(mp.get_property_native("metadata") or {}) do print("tag\t" .. k .. "\t" .. v) end
  for _, t in ipairs(mp.get_property_native("track-list") or {}) do
    if t.albumart then print("cover\t" .. (t.codec or "")) end
  end
  mp.command("quit")
end)
)";

Reading MpvRead(const std::string &path, const TempDir &dir) {
  // mpv names a script after its file, so "readout" here, in the --msg-level option and in the
  // "[readout] " prefix below must stay the same. If they differ, the rows are not printed or are
  // counted as warnings.
  const std::string script = dir.file("readout.lua");
  WriteTextFile(script, MpvScript);
  const ProgramResult r = RunProgram({"mpv", "--no-config", "--msg-level=all=warn,readout=info",
                                      "--ao=null", "--vo=null", "--script=" + script, path});
  Reading reading;
  // At warning level every other row is one, but FFmpeg's "timescale not set" of every cover
  // picture (of its own files too).
  for (const std::string &line : Lines(r.Output))
    if (!line.empty() && line.rfind("[readout] ", 0) != 0 &&
        line.find("timescale not set") == std::string::npos)
      reading.Warnings.push_back(line);
  // The script's rows without their ten-character prefix. Trim also removes a tab at the end, so a
  // cover without a codec name becomes a single field and is not kept.
  std::string rows;
  for (const std::string &line : Lines(r.Output))
    if (line.rfind("[readout] ", 0) == 0)
      rows += Trim(line.substr(10)) + "\n";
  for (const auto &row : Rows(rows)) {
    if (row.size() == 2 && row[0] == "duration")
      reading.Lengths.push_back({"duration", std::stod(row[1]), 1e-6});
    else if (row.size() == 3 && row[0] == "chapter")
      reading.Chapters.push_back({std::stod(row[1]), row[2]});
    else if (row.size() == 3 && row[0] == "tag")
      Keep(reading, FfmpegNames, row[1], row[2]);
    else if (row.size() == 2 && row[0] == "cover")
      KeepCover(reading, row[1]);
  }
  return reading;
}

// One row of the test table: how to find the reader, what it is able to show, and the function
// that runs it and translates its output.
struct Reader {
  const char *Name;
  // A name to look for on PATH, a path when it holds a slash, or "mutagen", which is a Python
  // module and is tested by importing it.
  const char *Program; // the reader is skipped when this is not installed
  bool ShowsLength;
  bool ShowsChapters;
  std::function<Reading(const std::string &, const TempDir &)> Read;
  // Keys as in TagMap. ExpectSeen does not look for them at all, so a key listed here without need
  // hides a real loss.
  std::set<std::string> Hides = {}; // what of the cover it never shows
};

// GoogleTest finds this by the argument's type, so it must stay in Reader's namespace; without it
// the parameter would be printed as raw bytes.
void PrintTo(const Reader &reader, std::ostream *os) { *os << reader.Name; }

// The reason is written before the outcome is known, so it means something only when the result is
// false.
bool Installed(const Reader &reader, std::string &why) {
  const std::string program = reader.Program;
  if (program == "mutagen") {
    const ProgramResult r = RunProgram({"/usr/bin/python3", "-c", "import mutagen.mp4"});
    why = "python3-mutagen is not installed for /usr/bin/python3";
    return r.ExitCode == 0;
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
  // The "s" after the count makes sox measure in samples and not in seconds, which is what lets
  // the tests demand an exact length.
  MustRun({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", path, "synth",
           std::to_string(samples) + "s", "sine", std::to_string(hz), "gain", "-6"});
  return path;
}

// No title and no track number, as those differ from chapter to chapter and each test adds its
// own. The characters outside ASCII show whether the text survives as UTF-8 from the command line
// to the reader.
const TagMap Shared = {{"artist", "Björk & 日本"},  {"album", "Ærø – Album"},
                       {"genre", "Jazz"},           {"year", "2024"},
                       {"comment", "Ça va"},        {"albumartist", "Various Ärtists"},
                       {"composer", "Kómponist ☃"}, {"disc", "1"},
                       {"disctotal", "2"}};

// The tagger's arguments for the tags, and the cover picture's file when there is one.
std::vector<std::string> TagArgs(const TagMap &tags, const std::string &cover = {}) {
  static const TagMap keys = {{"title", "Title"},
                              {"artist", "Artist"},
                              {"album", "Album"},
                              {"genre", "Genre"},
                              {"year", "Year"},
                              {"comment", "Comment"},
                              {"track", "Track"},
                              {"tracktotal", "TrackTotal"},
                              {"disc", "Disc"},
                              {"disctotal", "DiscTotal"},
                              {"albumartist", "AlbumArtist"},
                              {"composer", "Composer"}};
  std::vector<std::string> args;
  // The cover's keys only describe the picture expected and are no tags to write, so they are
  // skipped and the picture goes in by its file. Any other key must be in the table above, or at()
  // throws. For example track = 7 gives "-meta:Track=7".
  for (const auto &[key, value] : tags)
    if (key.rfind("cover", 0) != 0)
      args.push_back("-meta:" + keys.at(key) + "=" + value);
  if (!cover.empty())
    args.push_back("-cover:" + cover);
  return args;
}

// A picture made by FFmpeg, and what every reader should see of it.
std::string Picture(const TempDir &dir, const std::string &name, const char *size, TagMap &tags) {
  // FFmpeg picks the picture's format from the extension, and the expected type is taken from the
  // same extension below: "png" is PNG, anything else is expected as JPEG.
  const std::string path = dir.file(name);
  MustRun({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", std::string("testsrc=s=") + size,
           "-frames:v", "1", path});
  // The expected size and sum are taken from the file just made, so they hold whichever FFmpeg
  // made it.
  const std::string bytes = ReadTextFile(path);
  tags["cover"] = "1";
  tags["cover.type"] = name.substr(name.rfind('.') + 1) == "png" ? "png" : "jpeg";
  tags["cover.size"] = std::to_string(bytes.size());
  tags["cover.md5"] = Md5(bytes);
  return path;
}

// Three sources in one file: a chapter each, unicode titles, the shared tags on the file but
// the track number and total, and the first source's cover.
Expected MakeCombined(const TempDir &dir, const std::string &out) {
  // None of these, nor their sum 233703, is a multiple of the 1024 samples in an AAC frame, so a
  // file that showed its padding would be too long for the readers' steps.
  const std::vector<int64_t> lengths = {81049, 60776, 91878};
  const std::vector<std::string> titles = {"Ünïcødé ☃ one", "Zwei “quotes”", "三"};
  std::vector<std::string> encode = {Encoder, "-cbr", "128000"};
  std::vector<std::string> tag = {Tagger, out};
  Expected expected{0, 44100, {}, Shared};
  // Takes the second picture's description, which is not expected anywhere: the file must show the
  // first source's cover even though the second has one of its own.
  TagMap second;
  const std::vector<std::string> covers = {Picture(dir, "first.jpg", "96x64", expected.Tags),
                                           Picture(dir, "second.png", "32x32", second), ""};
  // The track numbers run from 1 to 3, so no single one fits the file. The total is "3" in every
  // chapter and still must not appear there.
  expected.Absent = {"track", "tracktotal"};
  for (size_t i = 0; i < lengths.size(); ++i) {
    encode.insert(encode.end(), {"-if", Wav(dir, "in" + std::to_string(i) + ".wav", lengths[i],
                                            440 + 110 * int(i))});
    // The start is taken before this source's length is added, so the chapters begin at 0, 81049 /
    // 44100 = 1.837846 and 141825 / 44100 = 3.215986 seconds.
    expected.Chapters.push_back({double(expected.Samples) / 44100, titles[i]});
    expected.Samples += lengths[i];
    TagMap tags = Shared;
    tags["title"] = titles[i];
    tags["track"] = std::to_string(i + 1);
    tags["tracktotal"] = "3";
    // Chapters are counted from 1, and the tag arguments after this one belong to it, so it must
    // come before them.
    tag.push_back("-chapter:" + std::to_string(i + 1));
    for (const std::string &arg : TagArgs(tags, covers[i]))
      tag.push_back(arg);
  }
  encode.insert(encode.end(), {"-of", out});
  MustRun(encode);
  MustRun(tag);
  // A combined file is titled by the album its chapters share.
  expected.Tags["title"] = Shared.at("album");
  return expected;
}

// One source at a variable rate: every tag on the file.
Expected MakeSeparate(const TempDir &dir, const std::string &out) {
  // 55838 samples are 1.266168 s and not a whole number of 1024-sample frames. With a single
  // source the chapter's title is also the file's, so both expectations use the same text.
  Expected expected{55838, 44100, {{0, "Ganz “allein” ☃"}}, Shared};
  expected.Tags["title"] = expected.Chapters[0].Title;
  expected.Tags["track"] = "7";
  expected.Tags["tracktotal"] = "12";
  // Adds the cover's keys to the expected tags; TagArgs leaves them out again when the same map is
  // turned into arguments.
  const std::string cover = Picture(dir, "cover.png", "48x48", expected.Tags);
  MustRun({Encoder, "-q", "0.4", "-if", Wav(dir, "one.wav", expected.Samples, 330), "-of", out});
  std::vector<std::string> tag = {Tagger, out, "-chapter:1"};
  for (const std::string &arg : TagArgs(expected.Tags, cover))
    tag.push_back(arg);
  MustRun(tag);
  return expected;
}

class Readers : public testing::TestWithParam<Reader> {
protected:
  // Skipping in SetUp keeps the test body from running, so no file is encoded for a reader that is
  // not there.
  void SetUp() override {
    std::string why;
    if (!Installed(GetParam(), why))
      GTEST_SKIP() << why;
  }

  // The ASSERT checks return from this function only, not from the test that called it, so the
  // tests call it as their last step.
  void ExpectSeen(const Expected &expected, const std::string &path) {
    const Reader &reader = GetParam();
    const Reading reading = reader.Read(path, dir_);
    EXPECT_EQ(reading.Warnings, std::vector<std::string>{});
    if (reader.ShowsLength) {
      EXPECT_FALSE(reading.Lengths.empty());
      // Cut to the reader's step or rounded to the nearest, never a step too long.
      const double exact = double(expected.Samples) / expected.Rate;
      // Every length shown is checked. For 5.299388 s and a step of 0.001 the range is 5.298388 to
      // 5.299888, so 5.299 passes and 5.300 does not. The 1e-9 allows for floating point error
      // when the step is 0.
      for (const Length &length : reading.Lengths) {
        EXPECT_GE(length.Seconds, exact - length.Step - 1e-9) << length.What;
        EXPECT_LE(length.Seconds, exact + length.Step / 2 + 1e-9) << length.What;
      }
    }
    if (reader.ShowsChapters) {
      // Must stop here when the counts differ, as the loop below uses one index for both lists.
      ASSERT_EQ(reading.Chapters.size(), expected.Chapters.size());
      for (size_t i = 0; i < expected.Chapters.size(); ++i) {
        EXPECT_EQ(reading.Chapters[i].Title, expected.Chapters[i].Title) << "chapter " << i + 1;
        // The tolerance lets readers that show whole milliseconds pass: 1.838 is 0.00015 s away
        // from 1.837846.
        EXPECT_NEAR(reading.Chapters[i].Start, expected.Chapters[i].Start, 0.001)
            << "chapter " << i + 1;
      }
    }
    for (const auto &[key, value] : expected.Tags) {
      if (reader.Hides.count(key))
        continue;
      const auto seen = reading.Tags.find(key);
      // Must stop here for a missing tag, as the next line reads through the iterator.
      ASSERT_NE(seen, reading.Tags.end()) << key;
      EXPECT_EQ(seen->second, value) << key;
    }
    // The message is built only when the check fails, that is when the tag is there, so at() does
    // not throw on a tag that is rightly absent.
    for (const std::string &key : expected.Absent)
      EXPECT_EQ(reading.Tags.count(key), 0u) << key << " " << reading.Tags.at(key);
  }

  // Holds the sources, the file under test and the readers' own working files together, so a name
  // used by a reader, such as "ap.m4a" or "ffprobe.json", must not be used by a test as well.
  TempDir dir_;
};

TEST_P(Readers, SeeTheCombinedFile) {
  const std::string out = dir_.file("Album.m4a");
  ExpectSeen(MakeCombined(dir_, out), out);
}

TEST_P(Readers, SeeTheSeparateFile) {
  const std::string out = dir_.file("One.m4b");
  ExpectSeen(MakeSeparate(dir_, out), out);
}

// Goes past the 255 entries that a one-byte count can hold, so the readers must find the chapters
// in the chapter track.
TEST_P(Readers, ShowAll300Chapters) {
  if (!GetParam().ShowsChapters)
    GTEST_SKIP() << GetParam().Name << " shows no chapters";
  if (std::string(GetParam().Name) == "mutagen")
    GTEST_SKIP() << "mutagen reads only the movie's chapter list, whose count is one byte, and "
                    "above 255 chapters the file has none";
  const std::string in = dir_.file("short.wav"), out = dir_.file("many.m4a");
  MustRun({"sox", "-r", "8000", "-c", "1", "-n", "-b", "16", in, "synth", "400s", "sine", "440"});
  std::vector<std::string> encode = {Encoder, "-cbr", "16000"};
  // Each source is 400 samples at 8000 Hz, or 0.05 s, so the whole is 120000 samples or 15 s and
  // the last chapter starts at 299 * 0.05 = 14.95 s.
  Expected expected{300 * 400, 8000, {}, Shared};
  const std::string cover = Picture(dir_, "cover.jpg", "64x64", expected.Tags);
  std::vector<std::string> tag = {Tagger, out};
  for (int i = 0; i < 300; ++i) {
    // The same WAV serves as all 300 sources; the chapters differ only in title, and the cover
    // goes to the first alone.
    encode.insert(encode.end(), {"-if", in});
    expected.Chapters.push_back({i * 0.05, "Teil " + std::to_string(i + 1)});
    TagMap tags = Shared;
    tags["title"] = expected.Chapters.back().Title;
    tag.push_back("-chapter:" + std::to_string(i + 1));
    for (const std::string &arg : TagArgs(tags, i == 0 ? cover : std::string()))
      tag.push_back(arg);
  }
  encode.insert(encode.end(), {"-of", out});
  MustRun(encode);
  MustRun(tag);
  // The titles differ from chapter to chapter, so as in MakeCombined the file is titled by the
  // shared album.
  expected.Tags["title"] = Shared.at("album");
  ExpectSeen(expected, out);
}

// A row without a last set has the cover's type, size and sum all compared. Each set has to agree
// with what the row's function can fill in: ffprobe's knows the codec name but neither size nor
// bytes, so it hides those two and its type is still checked.
INSTANTIATE_TEST_SUITE_P(
    Each, Readers,
    testing::Values(
        Reader{"ffprobe", "ffprobe", true, true, FfprobeRead, {"cover.size", "cover.md5"}},
        Reader{"mediainfo",
               "mediainfo",
               true,
               true,
               MediaInfoRead,
               {"cover.type", "cover.size", "cover.md5"}},
        Reader{"mutagen", "mutagen", true, true, MutagenRead},
        Reader{"TagLib", VORLIX_TEST_BIN_DIR "/vorlix-taglib-reader", true, false, TagLibRead},
        Reader{"AtomicParsley", "AtomicParsley", false, false, AtomicParsleyRead},
        Reader{"exiftool", "exiftool", true, true, ExifToolRead, {"cover.type"}},
        // "Cover image: (unknown data type)"
        Reader{"faad", "faad", true, false, FaadRead, {"cover.type", "cover.size", "cover.md5"}},
        // It never shows the chapters of an MP4 file.
        Reader{"gst_discoverer", "gst-discoverer-1.0", true, false, GstRead, {"cover.md5"}},
        Reader{"mpv", "mpv", true, true, MpvRead, {"cover.size", "cover.md5"}}),
    NamedRow());

} // namespace
