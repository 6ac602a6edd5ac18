#include "tools/tagger/Mp4TagRoom.h"

#include "base/BigEndian.h"
#include "tools/common/ToolError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// What FFmpeg's muxer ends a chapter sample with: its text is UTF-8.
const uint8_t Encoding[12] = {0, 0, 0, 12, 'e', 'n', 'c', 'd', 0, 0, 1, 0};

// The time scale of a movie or media header, in either of its forms.
uint32_t Scale(const Mp4Box *header) {
  if (!header || header->Body.size() < 24)
    return 0;
  return ReadBe32(&header->Body[header->Body[0] == 1 ? 20 : 12]);
}

// The movie's chapter list with the titles given, cut to the 255 bytes it holds of each, not
// inside a character; its times as they were.
void SetListTitles(Mp4Box &udta, const std::vector<std::string> &titles) {
  Mp4Box *chpl = udta.Child("chpl");
  if (!chpl)
    return;
  const std::vector<uint8_t> &list = chpl->Body;
  size_t at = !list.empty() && list[0] == 1 ? 8 : 4; // the long form has a reserved word
  if (list.size() < at + 1)
    return;
  std::vector<uint8_t> body(list.begin(), list.begin() + long(at) + 1);
  const size_t count = list[at++];
  for (size_t i = 0; i < count && i < titles.size() && at + 9 <= list.size(); ++i) {
    body.insert(body.end(), list.begin() + long(at), list.begin() + long(at) + 8);
    at += 9 + list[at + 8];
    size_t length = std::min<size_t>(titles[i].size(), 255);
    while (length < titles[i].size() && length > 0 &&
           (static_cast<unsigned char>(titles[i][length]) & 0xC0) == 0x80)
      --length;
    body.push_back(uint8_t(length));
    body.insert(body.end(), titles[i].begin(), titles[i].begin() + long(length));
  }
  chpl->Body = std::move(body);
}

} // namespace

Mp4TagRoom::Mp4TagRoom(int fd, std::string shownName)
    : fd_(fd), shownName_(std::move(shownName)), layout_(fd, shownName_) {
  usable_ = Fits();
}

bool Mp4TagRoom::Fits() {
  const Mp4Box &moov = layout_.Movie();
  const std::vector<Mp4Box> &boxes = moov.Children;
  const size_t count = boxes.size();
  // Offsets inside the movie are counted from its boxes as we write them.
  if (count < 4 || moov.Size() != layout_.Top("moov").Size || layout_.Top("moov").Header != 8)
    return false;
  try {
    const Mp4Box *audio = layout_.Track("soun"), *text = layout_.Track("text");
    for (const Mp4Box &box : boxes)
      if (box.Type == "trak" && &box != audio && &box != text)
        return false;
    if (!audio || &boxes[count - 3] != text || boxes[count - 2].Type != "udta" ||
        boxes[count - 1].Type != "free")
      return false;
    // A movie counted otherwise gets its exact length back from a full rewrite.
    const uint32_t scale = Scale(moov.Child("mvhd"));
    if (!scale || scale != Scale(audio->Find({"mdia", "mdhd"})))
      return false;
    // Tables we can't read are the full rewrite's to report.
    layout_.Samples("text");
    layout_.DataEnd("soun");
    tail_ = count - 3;
    return true;
  } catch (const ToolError &) {
    return false;
  }
}

const Mp4Box &Mp4TagRoom::UserData() const { return layout_.Movie().Children[tail_ + 1]; }

std::vector<std::string> Mp4TagRoom::ChapterTitles() const {
  std::vector<std::string> titles;
  std::vector<uint8_t> bytes;
  for (const Mp4Layout::Sample &sample : layout_.Samples("text")) {
    bytes.resize(sample.Size);
    layout_.ReadAt(sample.Offset, bytes.data(), bytes.size());
    const size_t length =
        bytes.size() < 2 ? 0 : std::min<size_t>(size_t(bytes[0] << 8 | bytes[1]), bytes.size() - 2);
    titles.emplace_back(reinterpret_cast<const char *>(bytes.data()) + 2, length);
  }
  return titles;
}

uint64_t Mp4TagRoom::TitleRoom(uint64_t size) const {
  const Mp4Layout::TopBox &mdat = layout_.Top("mdat");
  uint64_t from = std::max(mdat.Offset + mdat.Header, layout_.DataEnd("soun"));
  std::vector<Mp4Layout::Sample> taken = layout_.Samples("text");
  std::sort(taken.begin(), taken.end(),
            [](const auto &a, const auto &b) { return a.Offset < b.Offset; });
  for (const Mp4Layout::Sample &sample : taken) {
    if (sample.Offset >= from + size)
      break;
    from = std::max(from, sample.Offset + sample.Size);
  }
  return from + size <= mdat.Offset + mdat.Size ? from : 0;
}

bool Mp4TagRoom::Fit(const Mp4Box &udta, const std::vector<std::string> &titles) {
  std::vector<uint8_t> data;
  std::vector<Mp4Layout::Sample> samples;
  for (const std::string &title : titles) {
    samples.push_back({data.size(), uint32_t(2 + title.size() + sizeof Encoding)});
    data.push_back(uint8_t(title.size() >> 8));
    data.push_back(uint8_t(title.size()));
    data.insert(data.end(), title.begin(), title.end());
    data.insert(data.end(), std::begin(Encoding), std::end(Encoding));
  }
  const uint64_t at = TitleRoom(data.size());
  if (at == 0)
    return false;
  for (Mp4Layout::Sample &sample : samples)
    sample.Offset += at;

  const std::vector<Mp4Box> &boxes = layout_.Movie().Children;
  Mp4Box text = boxes[tail_];
  layout_.SetSamples(text, samples);
  Mp4Box list = udta;
  SetListTitles(list, titles);
  std::vector<uint8_t> tail;
  text.AppendTo(tail);
  list.AppendTo(tail);
  uint64_t tailAt = layout_.Top("moov").Offset + 8;
  for (size_t i = 0; i < tail_; ++i)
    tailAt += boxes[i].Size();
  const uint64_t roomAt = tailAt + boxes[tail_].Size() + boxes[tail_ + 1].Size();
  const uint64_t room = boxes.back().Size();
  if (tail.size() + 8 > room)
    return false;
  // The new boxes start after the room's header, and a few bytes later where fewer than a
  // box's header would be left after them; a free box fills what is left.
  uint64_t left = room - 8 - tail.size();
  const uint64_t skip = left < 8 ? left : 0;
  left -= skip;
  const uint64_t newAt = roomAt + 8 + skip;
  const auto freeBox = [](uint64_t size) {
    std::vector<uint8_t> header = {0, 0, 0, 0, 'f', 'r', 'e', 'e'};
    WriteBe32(header.data(), uint32_t(size));
    return header;
  };

  pieces_.clear();
  pieces_.push_back({at, std::move(data)});
  if (left)
    pieces_.push_back({newAt + tail.size(), freeBox(left)});
  pieces_.push_back({newAt, std::move(tail)});
  // The old chapter track, udta and the room's header become one free box.
  switch_ = {tailAt, freeBox(newAt - tailAt)};
  return true;
}

void Mp4TagRoom::Write(int fd) {
  fd_ = fd;
  layout_.Reopen(fd);
  // All of it lies where no reader looks until the last write.
  for (const Piece &piece : pieces_)
    layout_.WriteAt(piece.Offset, piece.Bytes.data(), piece.Bytes.size());
  Sync();
  layout_.WriteAt(switch_.Offset, switch_.Bytes.data(), switch_.Bytes.size());
  Sync();
}

void Mp4TagRoom::Sync() const {
  // What the switch points to is on the disk before it.
  if (fdatasync(fd_) != 0)
    throw ToolError("cannot write \"" + shownName_ + "\": " + ErrnoText(errno));
}
