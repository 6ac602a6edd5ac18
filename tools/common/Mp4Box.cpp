/*
 * Reads MP4 bytes into a tree of boxes, searches and edits it, and writes it back. Parsing
 * recurses into the known containers and copies other bodies whole. No box stores its size: it is
 * computed from the current contents on writing, so an edited body or child list needs no further
 * bookkeeping.
 */
#include "tools/common/Mp4Box.h"

#include "base/BigEndian.h"

#include <algorithm>

namespace {

// The boxes of a movie that hold nothing but boxes; the only ones we need to open.
bool IsContainer(const std::string &type) {
  for (const char *t : {"moov", "trak", "mdia", "minf", "stbl", "edts", "udta"})
    if (type == t)
      return true;
  return false;
}

} // namespace

// Appends to out, so after a failure the boxes read before the bad one are still there.
bool Mp4Box::Parse(const uint8_t *data, size_t size, std::vector<Mp4Box> &out) {
  size_t at = 0;
  while (at < size) {
    if (size - at < 8)
      return false;
    uint64_t boxSize = ReadBe32(data + at);
    size_t header = 8;
    if (boxSize == 1) {
      if (size - at < 16)
        return false;
      boxSize = ReadBe64(data + at + 8);
      header = 16;
    } else if (boxSize == 0) {
      // Zero means the box takes all the bytes left in its parent.
      boxSize = size - at;
    }
    // Compared with the bytes left, because at + boxSize could wrap around with a 64-bit size.
    if (boxSize < header || boxSize > size - at)
      return false;
    Mp4Box box;
    box.Type.assign(reinterpret_cast<const char *>(data + at + 4), 4);
    box.Container = IsContainer(box.Type);
    const uint8_t *body = data + at + header;
    const size_t bodySize = size_t(boxSize - header);
    if (box.Container) {
      if (!Parse(body, bodySize, box.Children))
        return false;
    } else {
      box.Body.assign(body, body + bodySize);
    }
    out.push_back(std::move(box));
    at += size_t(boxSize);
  }
  return true;
}

// Counts an 8-byte header even for a box read with a 16-byte one: 40 bytes with a 24-byte body
// become 32.
uint64_t Mp4Box::Size() const {
  uint64_t size = 8;
  if (!Container)
    return size + Body.size();
  for (const Mp4Box &child : Children)
    size += child.Size();
  return size;
}

void Mp4Box::AppendHeaderTo(std::vector<uint8_t> &out) const {
  const size_t at = out.size();
  // Boxes inside a movie stay far below 4 GiB; the large form is for mdat alone.
  out.resize(at + 8);
  WriteBe32(out.data() + at, uint32_t(Size()));
  std::copy(Type.begin(), Type.end(), out.begin() + long(at) + 4);
}

void Mp4Box::AppendTo(std::vector<uint8_t> &out) const {
  AppendHeaderTo(out);
  if (!Container) {
    out.insert(out.end(), Body.begin(), Body.end());
    return;
  }
  for (const Mp4Box &child : Children)
    child.AppendTo(out);
}

// The pointer leads into Children, so adding or removing boxes there can invalidate it.
Mp4Box *Mp4Box::Child(const std::string &type) {
  auto found = std::find_if(Children.begin(), Children.end(),
                            [&](const Mp4Box &b) { return b.Type == type; });
  return found == Children.end() ? nullptr : &*found;
}

const Mp4Box *Mp4Box::Child(const std::string &type) const {
  return const_cast<Mp4Box *>(this)->Child(type);
}

// An empty path gives this box itself.
Mp4Box *Mp4Box::Find(std::initializer_list<const char *> path) {
  Mp4Box *box = this;
  for (const char *type : path)
    if (!box || !(box = box->Child(type)))
      return nullptr;
  return box;
}

const Mp4Box *Mp4Box::Find(std::initializer_list<const char *> path) const {
  return const_cast<Mp4Box *>(this)->Find(path);
}

// Drops every direct child of that type, but looks no deeper; without a match nothing changes.
void Mp4Box::Remove(const std::string &type) {
  std::erase_if(Children, [&](const Mp4Box &b) { return b.Type == type; });
}
