/*
 * Runs external programs, and TagLib in process, to make test audio and to read a tool's result
 * back through independent readers. Probe turns ffprobe's report into a JSON object, from which
 * the small lookup functions after it take durations, tags and chapters. The mutagen and TagLib
 * readers bring MP4 tags into the same map form, so that their results can be compared directly.
 * ActWhen starts a tool itself instead of using RunProgram, since it has to watch and signal the
 * tool while it runs; ActWhenSeen and InterruptWhenWriting only supply its condition and action.
 */
#include "ToolTesting.h"
#include "Processes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

// sox applies options to the file named after them, so the order of the arguments matters: input
// format, "-n", output options, path, then the effects. The "s" suffix makes synth count samples:
// 44100 becomes "44100s", one second at 44.1 kHz.
void MakeWav(const std::string &path, int rate, int channels, int64_t samples,
             const std::vector<std::string> &extra) {
  // Rate and channels describe the null input, so sox neither resamples nor remixes.
  std::vector<std::string> argv = {
      "sox", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n"};
  // Any `extra` at all replaces this default, so a caller passing other options names the bit
  // depth too if it matters.
  if (extra.empty())
    argv.insert(argv.end(), {"-b", "16"}); // sox would keep its own 32 bits
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(),
              {path, "synth", std::to_string(samples) + "s", "sine", "440", "gain", "-6"});
  MustRun(argv);
}

// Output that is no JSON gives an empty object, and the lookups below then return their defaults
// instead of crashing.
QJsonObject Probe(const std::string &path) {
  ProgramResult r = RunProgram({"ffprobe", "-v", "error", "-of", "json", "-show_chapters",
                                "-show_streams", "-show_format", path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object();
}

namespace {
// JSON cannot carry raw picture bytes, so the cover travels as base64 and MutagenTags decodes it
// again. Number pairs become text, (3, 12) giving "3/12", the form TagLibTags builds as well.
const char *const MutagenScript = R"(
import base64, json, sys
import mutagen.mp4
tags = mutagen.mp4.MP4(sys.argv[1]).tags or {}
out = {}
for key, values in tags.items():
    if key == 'covr':
        out[key] = base64.b64encode(bytes(values[0])).decode()
        out['covr.format'] = {13: 'jpeg', 14: 'png'}.get(values[0].imageformat, 'other')
    elif key in ('trkn', 'disk'):
        out[key] = '%d/%d' % values[0]
    elif not key.startswith('----'):
        out[key] = '\n'.join(str(v) for v in values)
print(json.dumps(out))
)";
// The part after the last colon becomes the key, so "----:com.apple.iTunes:iTunSMPB" is stored as
// "iTunSMPB".
const char *const MutagenFreeformScript = R"(
import json, sys
import mutagen.mp4
tags = mutagen.mp4.MP4(sys.argv[1]).tags or {}
print(json.dumps({key.split(':')[-1]: '\n'.join(bytes(v).decode() for v in values)
                  for key, values in tags.items() if key.startswith('----:com.apple.iTunes:')}))
)";
} // namespace

// A python without mutagen gives an empty map and no test failure, so callers that need to tell
// this from a file without such items ask HaveMutagen themselves.
Mp4Tags MutagenFreeform(const std::string &path) {
  Mp4Tags tags;
  if (!HaveMutagen())
    return tags;
  ProgramResult r = RunProgram({"/usr/bin/python3", "-c", MutagenFreeformScript, path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object();
  for (auto it = json.begin(); it != json.end(); ++it)
    tags[it.key().toStdString()] = it.value().toString().toStdString();
  return tags;
}

Mp4Tags TagLibFreeform(const std::string &path) {
  Mp4Tags tags;
  TagLib::MP4::File file(path.c_str());
  EXPECT_TRUE(file.isValid()) << path;
  // EXPECT_TRUE lets the function run on, so this guard is what keeps a null tag from being used
  // below.
  if (!file.isValid() || file.tag() == nullptr)
    return tags;
  const std::string prefix = "----:com.apple.iTunes:";
  for (const auto &[name, item] : file.tag()->itemMap()) {
    const std::string key = name.to8Bit(true);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The prefix is then cut off, leaving the keys MutagenFreeform has.
    if (key.rfind(prefix, 0) == 0)
      tags[key.substr(prefix.size())] = item.toStringList().toString("\n").to8Bit(true);
  }
  return tags;
}

// The import itself is the test: python exits non-zero when it fails. Each call starts a new
// interpreter.
bool HaveMutagen() {
  return RunProgram({"/usr/bin/python3", "-c", "import mutagen.mp4"}).ExitCode == 0;
}

// Callers ask HaveMutagen first, because a failing import here is reported as a test failure.
Mp4Tags MutagenTags(const std::string &path) {
  ProgramResult r = RunProgram({"/usr/bin/python3", "-c", MutagenScript, path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  Mp4Tags tags;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(r.Output)).object();
  for (auto it = json.begin(); it != json.end(); ++it)
    tags[it.key().toStdString()] =
        it.key() == QStringLiteral("covr")
            ? QByteArray::fromBase64(it.value().toString().toLatin1()).toStdString()
            : it.value().toString().toStdString();
  return tags;
}

Mp4Tags TagLibTags(const std::string &path) {
  Mp4Tags tags;
  TagLib::MP4::File file(path.c_str());
  EXPECT_TRUE(file.isValid()) << path;
  if (!file.isValid() || file.tag() == nullptr)
    return tags;
  for (const auto &[name, item] : file.tag()->itemMap()) {
    // UTF-8 on both sides makes "©nam" the same key here as in the map filled from python's JSON.
    const std::string key = name.to8Bit(true);
    if (key == "covr") {
      const TagLib::MP4::CoverArtList covers = item.toCoverArtList();
      // An item without pictures sets neither "covr" nor "covr.format".
      if (covers.isEmpty())
        continue;
      const TagLib::ByteVector data = covers.front().data();
      // The size is passed along because picture data holds zero bytes, at which a plain C string
      // would end.
      tags[key] = std::string(data.data(), data.size());
      const auto format = covers.front().format();
      tags["covr.format"] = format == TagLib::MP4::CoverArt::JPEG  ? "jpeg"
                            : format == TagLib::MP4::CoverArt::PNG ? "png"
                                                                   : "other";
    } else if (key == "trkn" || key == "disk") {
      const TagLib::MP4::Item::IntPair pair = item.toIntPair();
      tags[key] = std::to_string(pair.first) + "/" + std::to_string(pair.second);
    } else if (key.rfind("----", 0) != 0) {
      tags[key] = item.toStringList().toString("\n").to8Bit(true);
    }
  }
  return tags;
}

// The value is text in hex, so a fourth word of "000000000000AC44" gives 44100. Fewer than four
// words count as no info.
int64_t TagLibGaplessSamples(const std::string &path) {
  TagLib::MP4::File file(path.c_str());
  if (!file.isValid() || file.tag() == nullptr)
    return -1;
  const auto items = file.tag()->itemMap();
  const auto item = items.find("----:com.apple.iTunes:iTunSMPB");
  if (item == items.end() || item->second.toStringList().isEmpty())
    return -1;
  // " 00000000 PRIMING PADDING SAMPLES ...", the count in 16 hex digits.
  std::istringstream words(item->second.toStringList().front().to8Bit(true));
  std::string zero, priming, padding, samples;
  words >> zero >> priming >> padding >> samples;
  return samples.empty() ? -1 : std::stoll(samples, nullptr, 16);
}

// A failing exiftool gives the same empty string as a missing one, without failing the test.
std::string ExiftoolCover(const std::string &path) {
  if (FindProgram("exiftool").empty())
    return {};
  ProgramResult r = RunProgram({"exiftool", "-q", "-q", "-b", "-CoverArt", path});
  return r.ExitCode == 0 ? r.Output : std::string();
}

// Streams are searched by type because a cover picture is listed as a stream too. The result
// counts ticks of the stream's time base, and is -1 also when the stream has no duration_ts.
int64_t AudioDurationTs(const QJsonObject &probe) {
  for (const auto &s : probe["streams"].toArray())
    if (s.toObject()["codec_type"].toString() == "audio")
      return s.toObject()["duration_ts"].toInteger(-1);
  return -1;
}

std::string FormatTag(const QJsonObject &probe, const std::string &key) {
  return probe["format"]
      .toObject()["tags"]
      .toObject()[QString::fromStdString(key)]
      .toString()
      .toStdString();
}

std::vector<double> ChapterStartsSeconds(const QJsonObject &probe) {
  std::vector<double> starts;
  for (const auto &c : probe["chapters"].toArray())
    starts.push_back(c.toObject()["start_time"].toString().toDouble());
  return starts;
}

// An untitled chapter adds an empty string, so indexes match those of ChapterStartsSeconds.
std::vector<std::string> ChapterTitles(const QJsonObject &probe) {
  std::vector<std::string> titles;
  for (const auto &c : probe["chapters"].toArray())
    titles.push_back(c.toObject()["tags"].toObject()["title"].toString().toStdString());
  return titles;
}

std::vector<std::string> MediaInfoLines(const std::string &path) {
  ProgramResult r = RunProgram({"mediainfo", path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::string> lines;
  std::istringstream in(r.Output);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Mono input comes out as two channels, so one second at 44.1 kHz is 352800 bytes or 88200 floats
// whatever the source had.
std::vector<float> Decoded(const std::string &path) {
  ProgramResult r =
      RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-ac", "2", "-f", "f32le", "-"});
  EXPECT_EQ(r.ExitCode, 0);
  std::vector<float> samples(r.Output.size() / sizeof(float));
  std::memcpy(samples.data(), r.Output.data(), samples.size() * sizeof(float));
  return samples;
}

// The packets are copied without re-encoding and written without a container, so files that differ
// only in their tags give equal strings.
std::string AudioPackets(const std::string &path) {
  ProgramResult r = RunProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "data", "-"});
  EXPECT_EQ(r.ExitCode, 0);
  return r.Output;
}

// Nothing is expected here; callers look at the output as well as the exit code, since ffmpeg can
// report decoding errors and still exit with 0.
ProgramResult DecodeCheck(const std::string &path) {
  return RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
}

// posix_spawn does not search PATH, so argv[0] has to be a path to the program.
ProgramResult ActWhen(const std::vector<std::string> &argv,
                      const std::function<bool(pid_t, const std::string &)> &ready,
                      const std::function<void(pid_t)> &act, const std::string &awaited) {
  int fds[2];
  // Both ends close on exec in the child, while the copies dup2 makes at 1 and 2 stay open.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our own write end open, the reads below would never see the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  std::string seen;
  bool found = false;
  bool open = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    // Output is taken as it comes; between pieces the state of the process is looked at.
    pollfd p{fds[0], POLLIN, 0};
    // The wait of 1 ms lets `ready` be asked again soon even when the tool writes nothing.
    if (open && poll(&p, 1, 1) > 0) {
      char buffer[4096];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0)
        seen.append(buffer, size_t(n));
      open = n > 0;
    }
    found = ready(pid, seen);
    // `ready` has been asked once more after the output ended, so a last piece of text still
    // counts before giving up.
    if (!found && !open && ProcessGone(pid))
      break;
    if (!open)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!found)
    ADD_FAILURE() << "never saw " << awaited << " in: " << seen;
  // The process has not been waited for yet, so its id cannot belong to another one even if it has
  // already ended.
  if (found)
    act(pid);
  else
    kill(pid, SIGKILL);
  // The pipe is emptied before waitpid, since a tool blocked on a full pipe would never exit.
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    seen.append(buffer, size_t(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  ProgramResult result;
  result.Output = seen;
  // Death by a signal is reported as shells do it: SIGINT, number 2, gives 130.
  if (found)
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult ActWhenSeen(const std::vector<std::string> &argv, const std::string &marker,
                          const std::function<void(pid_t)> &act) {
  // The whole output so far is searched each time, so a marker split over two reads is found too.
  return ActWhen(
      argv, [&](pid_t, const std::string &seen) { return seen.find(marker) != std::string::npos; },
      act, "\"" + marker + "\"");
}

ProgramResult InterruptWhenWriting(const std::vector<std::string> &argv, const std::string &folder,
                                   int sig) {
  // A count of 0 already qualifies, so the signal can arrive before the first byte is written.
  return ActWhen(
      argv, [&](pid_t pid, const std::string &) { return BytesWrittenIn(pid, folder) >= 0; },
      [sig](pid_t pid) { kill(pid, sig); }, "a file written in " + folder);
}
