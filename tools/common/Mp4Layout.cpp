#include "tools/common/Mp4Layout.h"

#include "base/BigEndian.h"
#include "tools/common/ToolError.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A box too short for what its kind must hold.
struct BadBox {};

// A movie far beyond any sound track's; a bigger one is not ours.
constexpr uint64_t MovieLimit = 512ull << 20;

void Need(const std::vector<uint8_t> &body, size_t end) {
  if (end > body.size())
    throw BadBox{};
}

uint64_t Get(const std::vector<uint8_t> &body, size_t at, int width) {
  Need(body, at + width);
  return width == 8 ? ReadBe64(&body[at]) : ReadBe32(&body[at]);
}

void Set(std::vector<uint8_t> &body, size_t at, int width, uint64_t value) {
  Need(body, at + width);
  if (width == 8)
    WriteBe64(&body[at], value);
  else
    WriteBe32(&body[at], uint32_t(value));
}

bool Wide(const std::vector<uint8_t> &body) {
  Need(body, 4);
  return body[0] == 1;
}

// Where a full box of the movie, track or media header keeps its time scale and duration.
struct TimeFields {
  size_t Scale;
  size_t Duration;
  int Width;
};

TimeFields HeaderTimes(const Mp4Box &header) {
  const bool wide = Wide(header.Body);
  return {wide ? 20u : 12u, wide ? 24u : 16u, wide ? 8 : 4};
}

// The long forms of a track header and an edit list, whose times take 64 bits.
void WidenTrackHeader(std::vector<uint8_t> &body) {
  if (Wide(body))
    return;
  Need(body, 24);
  std::vector<uint8_t> wide(body.begin(), body.begin() + 4);
  wide[0] = 1;
  const auto put64 = [&wide](uint64_t value) {
    wide.resize(wide.size() + 8);
    WriteBe64(&wide[wide.size() - 8], value);
  };
  put64(ReadBe32(&body[4]));                                     // created
  put64(ReadBe32(&body[8]));                                     // modified
  wide.insert(wide.end(), body.begin() + 12, body.begin() + 20); // track id, reserved
  put64(ReadBe32(&body[20]));
  wide.insert(wide.end(), body.begin() + 24, body.end());
  body = std::move(wide);
}

void WidenEditList(std::vector<uint8_t> &body) {
  if (Wide(body))
    return;
  const uint32_t entries = uint32_t(Get(body, 4, 4));
  Need(body, 8 + size_t(entries) * 12);
  std::vector<uint8_t> wide(body.begin(), body.begin() + 8);
  wide[0] = 1;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t *entry = &body[8 + size_t(i) * 12];
    const size_t at = wide.size();
    wide.resize(at + 20);
    WriteBe64(&wide[at], ReadBe32(entry));
    const int32_t mediaTime = int32_t(ReadBe32(entry + 4)); // -1: an empty edit
    WriteBe64(&wide[at + 8], uint64_t(int64_t(mediaTime)));
    std::copy(entry + 8, entry + 12, wide.begin() + long(at) + 16);
  }
  body = std::move(wide);
}

Mp4Box &Must(Mp4Box *box) {
  if (!box)
    throw BadBox{};
  return *box;
}

const Mp4Box &Must(const Mp4Box *box) {
  if (!box)
    throw BadBox{};
  return *box;
}

// A track's sample sizes, read where its sample-size box holds them.
class SizeTable {
public:
  explicit SizeTable(const Mp4Box &stbl)
      : body_(Must(stbl.Child("stsz")).Body),
        fixed_(uint32_t(Get(body_, 4, 4))),
        count_(uint32_t(Get(body_, 8, 4))) {
    if (!fixed_)
      Need(body_, 12 + size_t(count_) * 4);
  }
  uint32_t Count() const { return count_; }
  uint32_t operator[](size_t index) const {
    return fixed_ ? fixed_ : ReadBe32(&body_[12 + index * 4]);
  }

private:
  const std::vector<uint8_t> &body_;
  uint32_t fixed_;
  uint32_t count_;
};

std::vector<uint32_t> SampleSizes(const Mp4Box &stbl) {
  const SizeTable table(stbl);
  std::vector<uint32_t> sizes(table.Count());
  for (size_t i = 0; i < sizes.size(); ++i)
    sizes[i] = table[i];
  return sizes;
}

// A track's sample durations one sample after another, from the runs its table holds them
// in: an audio track's are one or two runs for hundreds of thousands of samples.
class DurationWalk {
public:
  explicit DurationWalk(const Mp4Box &stbl)
      : body_(Must(stbl.Child("stts")).Body), runs_(uint32_t(Get(body_, 4, 4))) {
    Need(body_, 8 + size_t(runs_) * 8);
  }
  // The samples the runs count, and their durations' sum.
  uint64_t Count() const {
    uint64_t count = 0;
    for (uint32_t r = 0; r < runs_; ++r)
      count += RunCount(r);
    return count;
  }
  uint64_t Total() const {
    uint64_t total = 0;
    for (uint32_t r = 0; r < runs_; ++r)
      total += uint64_t(RunCount(r)) * RunDuration(r);
    return total;
  }
  // The next sample's duration.
  uint32_t Next() {
    while (left_ == 0) {
      if (run_ == runs_)
        throw BadBox{};
      left_ = RunCount(run_);
      duration_ = RunDuration(run_++);
    }
    --left_;
    return duration_;
  }

private:
  uint32_t RunCount(uint32_t run) const { return ReadBe32(&body_[8 + size_t(run) * 8]); }
  uint32_t RunDuration(uint32_t run) const { return ReadBe32(&body_[12 + size_t(run) * 8]); }

  const std::vector<uint8_t> &body_;
  const uint32_t runs_;
  uint32_t run_ = 0;
  uint32_t left_ = 0;
  uint32_t duration_ = 0;
};

struct ChunkTable {
  Mp4Box *Box;
  int Width;
  uint32_t Count;
};

ChunkTable Chunks(Mp4Box &stbl) {
  Mp4Box *box = stbl.Child("stco");
  int width = 4;
  if (!box) {
    box = &Must(stbl.Child("co64"));
    width = 8;
  }
  const uint32_t count = uint32_t(Get(box->Body, 4, 4));
  Need(box->Body, 8 + size_t(count) * width);
  return {box, width, count};
}

// Where each sample starts, from the chunk offsets and the sample-to-chunk runs.
std::vector<uint64_t> SampleOffsets(Mp4Box &stbl) {
  const std::vector<uint32_t> sizes = SampleSizes(stbl);
  const ChunkTable chunks = Chunks(stbl);
  const auto &stsc = Must(stbl.Child("stsc")).Body;
  const uint32_t runs = uint32_t(Get(stsc, 4, 4));
  Need(stsc, 8 + size_t(runs) * 12);
  std::vector<uint64_t> offsets;
  size_t sample = 0;
  for (uint32_t chunk = 1; chunk <= chunks.Count && sample < sizes.size(); ++chunk) {
    uint32_t perChunk = 0;
    for (uint32_t r = 0; r < runs && ReadBe32(&stsc[8 + size_t(r) * 12]) <= chunk; ++r)
      perChunk = ReadBe32(&stsc[12 + size_t(r) * 12]);
    uint64_t at = Get(chunks.Box->Body, 8 + size_t(chunk - 1) * chunks.Width, chunks.Width);
    for (uint32_t i = 0; i < perChunk && sample < sizes.size(); ++i, ++sample) {
      offsets.push_back(at);
      at += sizes[sample];
    }
  }
  if (offsets.size() != sizes.size())
    throw BadBox{};
  return offsets;
}

std::string Handler(const Mp4Box &trak) {
  const auto &body = Must(trak.Find({"mdia", "hdlr"})).Body;
  Need(body, 12);
  return std::string(reinterpret_cast<const char *>(&body[8]), 4);
}

// The offset of the decoder configuration's buffer size inside the audio's stsd body:
// sample entry, then its esds box, then the elementary stream descriptor.
size_t DecoderConfigAt(const std::vector<uint8_t> &stsd) {
  constexpr size_t EntryAt = 8;
  Need(stsd, EntryAt + 8 + 28);
  if (std::string(reinterpret_cast<const char *>(&stsd[EntryAt + 4]), 4) != "mp4a")
    throw BadBox{};
  const size_t entryEnd = EntryAt + ReadBe32(&stsd[EntryAt]);
  Need(stsd, entryEnd);
  const uint16_t version = uint16_t(stsd[EntryAt + 16] << 8 | stsd[EntryAt + 17]);
  size_t at = EntryAt + 8 + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
  while (at + 8 <= entryEnd) {
    const uint32_t size = ReadBe32(&stsd[at]);
    if (size < 8 || at + size > entryEnd)
      throw BadBox{};
    if (std::string(reinterpret_cast<const char *>(&stsd[at + 4]), 4) == "esds")
      break;
    at += size;
  }
  if (at + 8 > entryEnd)
    throw BadBox{};
  at += 8 + 4; // box header, version and flags
  auto descriptor = [&](uint8_t tag) {
    Need(stsd, at + 1);
    if (stsd[at++] != tag)
      throw BadBox{};
    for (int i = 0; i < 4; ++i) {
      Need(stsd, at + 1);
      if (!(stsd[at++] & 0x80))
        break;
    }
  };
  descriptor(0x03);
  Need(stsd, at + 3);
  const uint8_t flags = stsd[at + 2];
  at += 3;
  if (flags & 0x80)
    at += 2;
  if (flags & 0x40) {
    Need(stsd, at + 1);
    at += 1 + stsd[at];
  }
  if (flags & 0x20)
    at += 2;
  descriptor(0x04);
  at += 2; // object type and stream type
  Need(stsd, at + 11);
  return at;
}

} // namespace

Mp4Layout::Mp4Layout(int fd, std::string shownName) : fd_(fd), shownName_(std::move(shownName)) {
  ReadTopLevel();
}

void Mp4Layout::Damaged() const {
  throw ToolError("the MP4 structure of \"" + shownName_ + "\" is damaged");
}

void Mp4Layout::ReadAt(uint64_t offset, uint8_t *data, size_t size) const {
  while (size) {
    const ssize_t n = pread(fd_, data, size, off_t(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw ToolError("cannot read \"" + shownName_ + "\": " + ErrnoText(errno));
    if (n == 0)
      Damaged();
    data += n;
    offset += uint64_t(n);
    size -= size_t(n);
  }
}

void Mp4Layout::WriteAt(uint64_t offset, const uint8_t *data, size_t size) const {
  while (size) {
    const ssize_t n = pwrite(fd_, data, size, off_t(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw ToolError("cannot write \"" + shownName_ + "\": " + ErrnoText(n < 0 ? errno : EIO));
    data += n;
    offset += uint64_t(n);
    size -= size_t(n);
  }
}

void Mp4Layout::ReadTopLevel() {
  struct stat info;
  if (fstat(fd_, &info) != 0)
    throw ToolError("cannot read \"" + shownName_ + "\": " + ErrnoText(errno));
  const uint64_t end = uint64_t(info.st_size);
  for (uint64_t at = 0; at < end;) {
    uint8_t header[16];
    if (end - at < 8)
      Damaged();
    ReadAt(at, header, 8);
    TopBox box{std::string(reinterpret_cast<char *>(header + 4), 4), at, ReadBe32(header)};
    if (box.Size == 1) {
      if (end - at < 16)
        Damaged();
      ReadAt(at + 8, header + 8, 8);
      box.Size = ReadBe64(header + 8);
      box.Header = 16;
    } else if (box.Size == 0) {
      box.Size = end - at;
    }
    if (box.Size < 8 || box.Size > end - at)
      Damaged();
    top_.push_back(box);
    at += box.Size;
  }
  auto count = [&](const char *type) {
    return std::count_if(top_.begin(), top_.end(), [&](const TopBox &b) { return b.Type == type; });
  };
  if (top_.empty() || top_.front().Type != "ftyp" || count("moov") != 1 || count("mdat") != 1)
    Damaged();
  const TopBox &moov =
      *std::find_if(top_.begin(), top_.end(), [](const TopBox &b) { return b.Type == "moov"; });
  if (moov.Size > MovieLimit)
    Damaged();
  std::vector<uint8_t> bytes(size_t(moov.Size));
  ReadAt(moov.Offset, bytes.data(), bytes.size());
  std::vector<Mp4Box> parsed;
  if (!Mp4Box::Parse(bytes.data(), bytes.size(), parsed) || parsed.size() != 1)
    Damaged();
  moov_ = std::move(parsed.front());
}

Mp4Box *Mp4Layout::Track(const char *handler) {
  try {
    for (Mp4Box &trak : moov_.Children)
      if (trak.Type == "trak" && Handler(trak) == handler)
        return &trak;
    return nullptr;
  } catch (const BadBox &) {
    Damaged();
  }
}

const Mp4Box *Mp4Layout::Track(const char *handler) const {
  return const_cast<Mp4Layout *>(this)->Track(handler);
}

size_t Mp4Layout::ChapterCount() const {
  try {
    const Mp4Box *text = Track("text");
    return text ? SampleSizes(Must(text->Find({"mdia", "minf", "stbl"}))).size() : 0;
  } catch (const BadBox &) {
    Damaged();
  }
}

std::optional<Mp4Layout::Rates> Mp4Layout::DeclaredRates() const {
  try {
    const Mp4Box &stsd = Must(Must(Track("soun")).Find({"mdia", "minf", "stbl", "stsd"}));
    const size_t at = DecoderConfigAt(stsd.Body);
    const auto &b = stsd.Body;
    return Rates{uint32_t(b[at] << 16 | b[at + 1] << 8 | b[at + 2]), ReadBe32(&b[at + 3]),
                 ReadBe32(&b[at + 7])};
  } catch (const BadBox &) {
    return std::nullopt;
  }
}

Mp4Layout::Rates Mp4Layout::MeasuredRates() const {
  try {
    const Mp4Box &audio = Must(Track("soun"));
    const Mp4Box &stbl = Must(audio.Find({"mdia", "minf", "stbl"}));
    const Mp4Box &mdhd = Must(audio.Find({"mdia", "mdhd"}));
    const uint64_t scale = Get(mdhd.Body, HeaderTimes(mdhd).Scale, 4);
    // Read in place: copies of the tables would take more than the movie itself.
    const SizeTable sizes(stbl);
    DurationWalk durations(stbl), leaving(stbl);
    if (!scale || sizes.Count() != durations.Count() || sizes.Count() == 0)
      throw BadBox{};
    Rates rates;
    uint64_t windowBytes = 0, totalBytes = 0, totalTime = 0, peakBytes = 0;
    uint64_t windowStart = 0;
    size_t first = 0;
    for (size_t i = 0; i < sizes.Count(); ++i) {
      rates.BufferSize = std::max(rates.BufferSize, sizes[i]);
      windowBytes += sizes[i];
      totalBytes += sizes[i];
      totalTime += durations.Next();
      // The window is the second that ends with this sample.
      while (totalTime - windowStart > scale) {
        windowBytes -= sizes[first++];
        windowStart += leaving.Next();
      }
      peakBytes = std::max(peakBytes, windowBytes);
    }
    const uint64_t avg = totalBytes * 8 * scale / std::max<uint64_t>(totalTime, 1);
    rates.AvgBitrate = uint32_t(std::min<uint64_t>(avg, UINT32_MAX));
    rates.MaxBitrate = uint32_t(std::min<uint64_t>(std::max(peakBytes * 8, avg), UINT32_MAX));
    return rates;
  } catch (const BadBox &) {
    Damaged();
  }
}

void Mp4Layout::DeclareRates(const Rates &rates) {
  try {
    Mp4Box &stsd = Must(Must(Track("soun")).Find({"mdia", "minf", "stbl", "stsd"}));
    const size_t at = DecoderConfigAt(stsd.Body);
    auto &b = stsd.Body;
    const uint32_t buffer = std::min<uint32_t>(rates.BufferSize, 0xFFFFFF);
    b[at] = uint8_t(buffer >> 16);
    b[at + 1] = uint8_t(buffer >> 8);
    b[at + 2] = uint8_t(buffer);
    WriteBe32(&b[at + 3], rates.MaxBitrate);
    WriteBe32(&b[at + 7], rates.AvgBitrate);
  } catch (const BadBox &) {
    Damaged();
  }
}

void Mp4Layout::ChaptersCountedIn(uint32_t scale) { chapterScale_ = scale; }

namespace {

// Walks runs of group sizes one group at a time.
class GroupWalk {
public:
  explicit GroupWalk(const std::vector<std::pair<uint64_t, uint64_t>> &runs) : runs_(runs) {}
  // The frames of the next `count` groups.
  uint64_t Take(uint64_t count) {
    uint64_t frames = 0;
    while (count && run_ < runs_.size()) {
      const uint64_t n = std::min(count, runs_[run_].second - used_);
      frames += n * runs_[run_].first;
      count -= n;
      if ((used_ += n) == runs_[run_].second)
        ++run_, used_ = 0;
    }
    if (count)
      throw BadBox{};
    return frames;
  }

private:
  const std::vector<std::pair<uint64_t, uint64_t>> &runs_;
  size_t run_ = 0;
  uint64_t used_ = 0;
};

} // namespace

void Mp4Layout::Frames::AddSize(uint32_t size) {
  if (Sizes.empty())
    Sizes.resize(SizesFrom);
  const size_t at = Sizes.size();
  Sizes.resize(at + 4);
  WriteBe32(&Sizes[at], size);
}

void Mp4Layout::Ungroup(Frames frames) {
  if (frames.Sizes.empty())
    return;
  try {
    Mp4Box &stbl = Must(Must(Track("soun")).Find({"mdia", "minf", "stbl"}));
    uint64_t groups = 0;
    for (const auto &[size, count] : frames.Groups)
      groups += count;
    if (Get(Must(stbl.Child("stsz")).Body, 8, 4) != groups)
      throw BadBox{};
    const uint64_t count = frames.Count();
    if (count > UINT32_MAX)
      throw BadBox{};

    // The muxer's chunks hold groups; now they hold those groups' frames.
    const ChunkTable chunks = Chunks(stbl);
    auto &stsc = Must(stbl.Child("stsc")).Body;
    const uint32_t runs = uint32_t(Get(stsc, 4, 4));
    Need(stsc, 8 + size_t(runs) * 12);
    std::vector<uint8_t> regrouped(8, 0);
    GroupWalk walk(frames.Groups);
    uint64_t last = 0, lastEntry = 0;
    for (uint32_t chunk = 1, run = 0, perChunk = 0, entry = 0; chunk <= chunks.Count; ++chunk) {
      while (run < runs && ReadBe32(&stsc[8 + size_t(run) * 12]) <= chunk) {
        perChunk = ReadBe32(&stsc[12 + size_t(run) * 12]);
        entry = ReadBe32(&stsc[16 + size_t(run++) * 12]);
      }
      const uint64_t inChunk = walk.Take(perChunk);
      if (chunk > 1 && inChunk == last && entry == lastEntry)
        continue;
      last = inChunk;
      lastEntry = entry;
      const size_t at = regrouped.size();
      regrouped.resize(at + 12);
      WriteBe32(&regrouped[at], chunk);
      WriteBe32(&regrouped[at + 4], uint32_t(inChunk));
      WriteBe32(&regrouped[at + 8], entry);
    }
    WriteBe32(&regrouped[4], uint32_t((regrouped.size() - 8) / 12));
    stsc = std::move(regrouped);

    std::vector<uint8_t> &stsz = Must(stbl.Child("stsz")).Body;
    stsz = std::move(frames.Sizes);
    std::fill_n(stsz.begin(), Frames::SizesFrom, uint8_t(0));
    Set(stsz, 8, 4, count);
    std::vector<uint8_t> &stts = Must(stbl.Child("stts")).Body;
    stts.assign(8 + frames.Durations.size() * 8, 0);
    Set(stts, 4, 4, frames.Durations.size());
    for (size_t i = 0; i < frames.Durations.size(); ++i) {
      Set(stts, 8 + i * 8, 4, frames.Durations[i].second);
      Set(stts, 12 + i * 8, 4, uint64_t(frames.Durations[i].first));
    }
    // The groups of samples the muxer marks (AAC's roll distance) count frames now.
    if (Mp4Box *sbgp = stbl.Child("sbgp")) {
      std::vector<uint8_t> &body = sbgp->Body;
      const size_t first = Wide(body) ? 16 : 12;
      const uint32_t entries = uint32_t(Get(body, first - 4, 4));
      Need(body, first + size_t(entries) * 8);
      GroupWalk marked(frames.Groups);
      for (uint32_t i = 0; i < entries; ++i)
        Set(body, first + size_t(i) * 8, 4, marked.Take(Get(body, first + size_t(i) * 8, 4)));
    }
  } catch (const BadBox &) {
    Damaged();
  }
}

void Mp4Layout::LabelChapterTrack() {
  // The muxer labels the chapter track's times as the movie's units, though they count
  // chapterScale_ units a second: labelled right, they decide what counts in the movie's
  // units (the track's length and edit) and the times of the movie's chapter list.
  Mp4Box *text = Track("text");
  if (!text || chapterScale_ == 0)
    return;
  Mp4Box &mdhd = Must(text->Find({"mdia", "mdhd"}));
  const TimeFields media = HeaderTimes(mdhd);
  if (Get(mdhd.Body, media.Scale, 4) == chapterScale_)
    return;
  Set(mdhd.Body, media.Scale, 4, chapterScale_);
  const Mp4Box &mvhd = Must(moov_.Child("mvhd"));
  const TimeFields movie = HeaderTimes(mvhd);
  const uint64_t movieScale = Get(mvhd.Body, movie.Scale, 4);
  const uint64_t movieLength = Get(mvhd.Body, movie.Duration, movie.Width);
  // Rounded to the nearest, and never beyond the movie's end.
  const auto inMovie = [&](uint64_t value) {
    const auto scaled =
        (static_cast<unsigned __int128>(value) * movieScale + chapterScale_ / 2) / chapterScale_;
    return uint64_t(std::min<unsigned __int128>(scaled, movieLength));
  };

  Mp4Box &tkhd = Must(text->Child("tkhd"));
  const uint64_t length = inMovie(Get(mdhd.Body, media.Duration, media.Width));
  if (length >= INT32_MAX)
    WidenTrackHeader(tkhd.Body);
  Set(tkhd.Body, Wide(tkhd.Body) ? 28 : 20, Wide(tkhd.Body) ? 8 : 4, length);
  if (Mp4Box *elst = text->Find({"edts", "elst"})) {
    const uint32_t entries = uint32_t(Get(elst->Body, 4, 4));
    std::vector<uint64_t> durations;
    for (uint32_t i = 0; i < entries; ++i) {
      const int width = Wide(elst->Body) ? 8 : 4;
      durations.push_back(inMovie(Get(elst->Body, 8 + size_t(i) * (2 * width + 4), width)));
    }
    if (std::any_of(durations.begin(), durations.end(), [](uint64_t d) { return d >= INT32_MAX; }))
      WidenEditList(elst->Body);
    const int width = Wide(elst->Body) ? 8 : 4;
    for (uint32_t i = 0; i < entries; ++i)
      Set(elst->Body, 8 + size_t(i) * (2 * width + 4), width, durations[i]);
  }

  // The movie's chapter list counts in 100 ns; its chapters are the track's samples.
  Mp4Box *udta = moov_.Child("udta");
  Mp4Box *chpl = udta ? udta->Child("chpl") : nullptr;
  if (!chpl)
    return;
  DurationWalk durations(Must(text->Find({"mdia", "minf", "stbl"})));
  const uint64_t samples = durations.Count();
  std::vector<uint8_t> &list = chpl->Body;
  size_t at = Wide(list) ? 8 : 4; // the long form has a reserved word
  Need(list, at + 1);
  const size_t count = list[at++];
  uint64_t time = 0;
  for (size_t i = 0; i < count && i < samples; ++i) {
    Need(list, at + 9);
    Set(list, at, 8, time * 10000000 / chapterScale_);
    at += 9 + list[at + 8];
    time += durations.Next();
  }
}

void Mp4Layout::TrimAudioMediaDuration() {
  // The audio's media duration leaves out the encoder's priming, so that it holds exactly
  // the real samples: readers that take it for the length (mutagen, TagLib) then show the
  // length the edit presents. The format wants the media duration to cover all samples; no
  // reader we know minds.
  Mp4Box *audio = Track("soun");
  Mp4Box *elst = audio ? audio->Find({"edts", "elst"}) : nullptr;
  if (!elst || Get(elst->Body, 4, 4) != 1)
    return;
  const int width = Wide(elst->Body) ? 8 : 4;
  const uint64_t mediaTime = Get(elst->Body, 8 + width, width);
  if (mediaTime == 0 || mediaTime >= (width == 8 ? INT64_MAX : INT32_MAX))
    return;
  const uint64_t samples = DurationWalk(Must(audio->Find({"mdia", "minf", "stbl"}))).Total();
  if (samples <= mediaTime)
    return;
  Mp4Box &mdhd = Must(audio->Find({"mdia", "mdhd"}));
  const TimeFields fields = HeaderTimes(mdhd);
  Set(mdhd.Body, fields.Duration, fields.Width, samples - mediaTime);
}

void Mp4Layout::FreeformItemsLast(Mp4Box &udta) {
  Mp4Box *meta = udta.Child("meta");
  std::vector<Mp4Box> parts, items;
  if (!meta || meta->Body.size() < 4 ||
      !Mp4Box::Parse(meta->Body.data() + 4, meta->Body.size() - 4, parts))
    return; // a full box: version and flags before its boxes
  const auto ilst =
      std::find_if(parts.begin(), parts.end(), [](const Mp4Box &b) { return b.Type == "ilst"; });
  if (ilst == parts.end() || !Mp4Box::Parse(ilst->Body.data(), ilst->Body.size(), items))
    return;
  std::stable_partition(items.begin(), items.end(),
                        [](const Mp4Box &item) { return item.Type != "----"; });
  ilst->Body.clear();
  for (const Mp4Box &item : items)
    item.AppendTo(ilst->Body);
  meta->Body.resize(4);
  for (const Mp4Box &part : parts)
    part.AppendTo(meta->Body);
}

void Mp4Layout::OneChapterSamplePerChunk() {
  // Readers that walk chunk by chunk find one chapter per chunk, not one per sample.
  if (Track("text"))
    SetSamples(*Track("text"), Samples("text"));
}

void Mp4Layout::SetSamples(Mp4Box &trak, const std::vector<Sample> &samples) const {
  try {
    WriteSamples(Must(trak.Find({"mdia", "minf", "stbl"})), samples);
  } catch (const BadBox &) {
    Damaged();
  }
}

void Mp4Layout::WriteSamples(Mp4Box &stbl, const std::vector<Sample> &samples) {
  Mp4Box &stsz = Must(stbl.Child("stsz"));
  stsz.Body.assign(12 + samples.size() * 4, 0);
  Set(stsz.Body, 8, 4, samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    Set(stsz.Body, 12 + i * 4, 4, samples[i].Size);
  // One run from chunk 1 on: one sample a chunk, the first sample description.
  Mp4Box &stsc = Must(stbl.Child("stsc"));
  stsc.Body.assign(samples.empty() ? 8 : 20, 0);
  if (!samples.empty())
    for (size_t at : {4, 8, 12, 16})
      Set(stsc.Body, at, 4, 1);
  const bool wide = std::any_of(samples.begin(), samples.end(),
                                [](const Sample &s) { return s.Offset > UINT32_MAX; });
  const int width = wide ? 8 : 4;
  stbl.Remove("stco");
  stbl.Remove("co64");
  Mp4Box chunks{
      wide ? "co64" : "stco", false, std::vector<uint8_t>(8 + samples.size() * width), {}};
  Set(chunks.Body, 4, 4, samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    Set(chunks.Body, 8 + i * width, width, samples[i].Offset);
  stbl.Children.push_back(std::move(chunks));
}

std::vector<Mp4Layout::Sample> Mp4Layout::Samples(const char *handler) const {
  try {
    Mp4Box &stbl =
        Must(Must(const_cast<Mp4Layout *>(this)->Track(handler)).Find({"mdia", "minf", "stbl"}));
    const std::vector<uint64_t> offsets = SampleOffsets(stbl);
    const std::vector<uint32_t> sizes = SampleSizes(stbl);
    std::vector<Sample> samples(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
      samples[i] = {offsets[i], sizes[i]};
    return samples;
  } catch (const BadBox &) {
    Damaged();
  }
}

uint64_t Mp4Layout::DataEnd(const char *handler) const {
  // Walked chunk by chunk: an audio track's table of samples is long.
  try {
    Mp4Box &stbl =
        Must(Must(const_cast<Mp4Layout *>(this)->Track(handler)).Find({"mdia", "minf", "stbl"}));
    const SizeTable sizes(stbl);
    const uint32_t count = sizes.Count();
    const ChunkTable chunks = Chunks(stbl);
    const auto &stsc = Must(stbl.Child("stsc")).Body;
    const uint32_t runs = uint32_t(Get(stsc, 4, 4));
    Need(stsc, 8 + size_t(runs) * 12);
    uint64_t end = 0;
    size_t sample = 0;
    uint32_t run = 0, perChunk = 0;
    for (uint32_t chunk = 1; chunk <= chunks.Count && sample < count; ++chunk) {
      while (run < runs && ReadBe32(&stsc[8 + size_t(run) * 12]) <= chunk)
        perChunk = ReadBe32(&stsc[12 + size_t(run++) * 12]);
      uint64_t at = Get(chunks.Box->Body, 8 + size_t(chunk - 1) * chunks.Width, chunks.Width);
      for (uint32_t i = 0; i < perChunk && sample < count; ++i, ++sample)
        at += sizes[sample];
      end = std::max(end, at);
    }
    return end;
  } catch (const BadBox &) {
    Damaged();
  }
}

const Mp4Layout::TopBox &Mp4Layout::Top(const char *type) const {
  const auto found =
      std::find_if(top_.begin(), top_.end(), [&](const TopBox &b) { return b.Type == type; });
  if (found == top_.end())
    Damaged();
  return *found;
}

void Mp4Layout::LeaveRoom(uint64_t expected) {
  room_ = true;
  expected_ = expected;
}

void Mp4Layout::TagBoxesLast() {
  // What the tagger rewrites ends the movie, before the room it rewrites it into.
  moov_.Remove("free");
  moov_.Remove("skip");
  std::stable_partition(moov_.Children.begin(), moov_.Children.end(), [](const Mp4Box &b) {
    return b.Type != "udta" && !(b.Type == "trak" && Handler(b) == "text");
  });
  std::stable_partition(moov_.Children.begin(), moov_.Children.end(),
                        [](const Mp4Box &b) { return b.Type != "udta"; });
  uint64_t tail = 0;
  for (const Mp4Box &box : moov_.Children)
    if (box.Type == "udta" || (box.Type == "trak" && Handler(box) == "text"))
      tail += box.Size();
  // Room for the same boxes again, a chapter list entry's title, its time and the chapter
  // track's tables (264 bytes a chapter), and 1 KiB of text tags beyond the padding TagLib
  // keeps in the udta: a few bytes lost to a short file's rate, none worth a cover's.
  const uint64_t room = tail + 1024 + ChapterCount() * 264 + expected_;
  moov_.Children.push_back({"free", false, std::vector<uint8_t>(size_t(room - 8)), {}});
}

uint64_t Mp4Layout::ChapterRoom() const {
  // Two sets of titles of up to 128 bytes each, with their sample's length and encoding box;
  // at least twice what the titles take now.
  uint64_t now = 0;
  if (Track("text"))
    for (const Sample &s : Samples("text"))
      now += s.Size;
  return std::max<uint64_t>(ChapterCount() * 2 * (128 + 14), 2 * now);
}

void Mp4Layout::ShiftChunkOffsets(int64_t delta) {
  for (Mp4Box &trak : moov_.Children) {
    if (trak.Type != "trak")
      continue;
    const ChunkTable chunks = Chunks(Must(trak.Find({"mdia", "minf", "stbl"})));
    for (uint32_t i = 0; i < chunks.Count; ++i) {
      const size_t at = 8 + size_t(i) * chunks.Width;
      const uint64_t moved = Get(chunks.Box->Body, at, chunks.Width) + uint64_t(delta);
      if (chunks.Width == 4 && moved > UINT32_MAX)
        throw ToolError("\"" + shownName_ + "\" grows too large for its chunk offsets");
      Set(chunks.Box->Body, at, chunks.Width, moved);
    }
  }
}

void Mp4Layout::MoveBox(const TopBox &box, uint64_t to) const {
  if (to == box.Offset)
    return;
  // Like memmove: a box moving toward the end is copied from its end backwards.
  constexpr uint64_t Block = 1 << 20;
  std::vector<uint8_t> buffer(size_t(std::min(Block, box.Size)));
  for (uint64_t done = 0; done < box.Size;) {
    const uint64_t n = std::min(Block, box.Size - done);
    const uint64_t at = to > box.Offset ? box.Size - done - n : done;
    ReadAt(box.Offset + at, buffer.data(), size_t(n));
    WriteAt(to + at, buffer.data(), size_t(n));
    done += n;
  }
}

void Mp4Layout::WriteMovie(uint64_t offset) const {
  // Box by box, a large body written from where it is: the movie made one block first would
  // hold its sample tables twice.
  constexpr size_t Gathered = 64 << 10;
  std::vector<uint8_t> pending;
  uint64_t at = offset;
  const auto write = [&](const std::vector<uint8_t> &bytes) {
    WriteAt(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  const std::function<void(const Mp4Box &)> put = [&](const Mp4Box &box) {
    if (!box.Container && box.Body.size() <= Gathered) {
      box.AppendTo(pending);
      return;
    }
    box.AppendHeaderTo(pending);
    if (box.Container) {
      for (const Mp4Box &child : box.Children)
        put(child);
      return;
    }
    write(pending);
    pending.clear();
    write(box.Body);
  };
  put(moov_);
  write(pending);
}

void Mp4Layout::Write() {
  try {
    LabelChapterTrack();
    TrimAudioMediaDuration();
    OneChapterSamplePerChunk();
    if (Mp4Box *udta = moov_.Child("udta"))
      FreeformItemsLast(*udta);
    if (ChapterCount() > ChapterListLimit)
      if (Mp4Box *udta = moov_.Child("udta"))
        udta->Remove("chpl");
    if (room_)
      TagBoxesLast();
  } catch (const BadBox &) {
    Damaged();
  }

  // What follows the movie keeps its order; padding the muxer left is dropped.
  std::vector<std::pair<TopBox, uint64_t>> rest;
  uint64_t at = top_.front().Size + moov_.Size();
  for (const TopBox &box : top_) {
    if (box.Type == "ftyp" || box.Type == "moov" || box.Type == "free" || box.Type == "skip")
      continue;
    rest.emplace_back(box, at);
    at += box.Size;
  }
  const auto mdat =
      std::find_if(rest.begin(), rest.end(), [](const auto &b) { return b.first.Type == "mdat"; });
  try {
    ShiftChunkOffsets(int64_t(mdat->second - mdat->first.Offset));
  } catch (const BadBox &) {
    Damaged();
  }

  // Boxes moving toward the start come first, in order; then those moving toward the end,
  // last first: neither overwrites what is still to be moved.
  for (const auto &[box, to] : rest)
    if (to < box.Offset)
      MoveBox(box, to);
  for (auto it = rest.rbegin(); it != rest.rend(); ++it)
    if (it->second > it->first.Offset)
      MoveBox(it->first, it->second);
  WriteMovie(top_.front().Size);
  // The chapter titles' room: unused bytes at the end of the media data, which ends the file.
  const auto &[last, lastAt] = rest.back();
  const uint64_t titles = room_ && last.Type == "mdat" ? ChapterRoom() : 0;
  const uint64_t grown = last.Size + titles;
  uint8_t size[8];
  if (titles && last.Header == 16) {
    WriteBe64(size, grown);
    WriteAt(lastAt + 8, size, 8);
    at += titles;
  } else if (titles && grown <= UINT32_MAX) {
    WriteBe32(size, uint32_t(grown));
    WriteAt(lastAt, size, 4);
    at += titles;
  }
  if (ftruncate(fd_, off_t(at)) != 0)
    throw ToolError("cannot write \"" + shownName_ + "\": " + ErrnoText(errno));
}
