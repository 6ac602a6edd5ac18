/*
 * Finds a section of an ELF file by name and returns its bytes, or nothing as soon as a check
 * fails. ReadElfSection opens the file through TFile, which owns the descriptor and holds every
 * read to the size taken at opening. ReadSectionData then goes from the file header to the section
 * headers, from there to the table of names, and last to the wanted section's data. TElf has to
 * learn the width and byte order from the first header bytes before any wider field can be
 * decoded.
 */
#include "platform/ElfSection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TFile {
public:
  explicit TFile(const std::string &path) {
    // Non-blocking, so that a FIFO given as the file can't stall the reader.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    // Read relies on st_size as the file's length, which holds for a regular file; anything else
    // is closed here and leaves Ok() false.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0)
      size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~TFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  TFile(const TFile &) = delete;
  TFile &operator=(const TFile &) = delete;

  bool Ok() const { return fd_ >= 0; }
  std::uint64_t Size() const { return size_; }
  bool Read(std::uint64_t offset, std::uint64_t count, std::vector<std::uint8_t> &out) const {
    // Written as a subtraction because offset + count could wrap past 64 bits and pass the test.
    if (offset > size_ || count > size_ - offset)
      return false;
    out.resize(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n =
          ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      // pread gives 0 at the end of the file, as when the file shrank after its size was taken;
      // the loop would otherwise never end.
      if (n <= 0)
        return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

struct TElf {
  bool Is64 = false;
  bool Big = false;
  // Gathers the value from its most significant byte down: for the little-endian bytes 34 12, v
  // becomes 0x12, then 0x1234. The caller makes sure that at + bytes lies within b.
  std::uint64_t Get(const std::vector<std::uint8_t> &b, std::size_t at, int bytes) const {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint8_t byte = b[at + (Big ? i : bytes - 1 - i)];
      v = (v << 8) | byte;
    }
    return v;
  }
};

struct TSection {
  std::uint32_t Name = 0;
  std::uint32_t Type = 0;
  std::uint32_t Link = 0;
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

// A section of this type takes up no room in the file, so there are no bytes to read at its
// Offset.
constexpr std::uint32_t SectionNoBits = 8;
// Far more than any executable's section headers or name table; a file claiming more is
// not read into memory.
constexpr std::uint64_t MaxTable = 16u << 20;

// Reads up to 44 bytes from at (28 in a 32-bit file); the least entry size that ReadSectionData
// demands covers them.
TSection ParseSection(const TElf &elf, const std::vector<std::uint8_t> &h, std::size_t at) {
  TSection s;
  s.Name = static_cast<std::uint32_t>(elf.Get(h, at, 4));
  s.Type = static_cast<std::uint32_t>(elf.Get(h, at + 4, 4));
  if (elf.Is64) {
    s.Offset = elf.Get(h, at + 24, 8);
    s.Size = elf.Get(h, at + 32, 8);
    s.Link = static_cast<std::uint32_t>(elf.Get(h, at + 40, 4));
  } else {
    s.Offset = elf.Get(h, at + 16, 4);
    s.Size = elf.Get(h, at + 20, 4);
    s.Link = static_cast<std::uint32_t>(elf.Get(h, at + 24, 4));
  }
  return s;
}

std::optional<std::vector<std::uint8_t>> ReadSectionData(const TFile &file,
                                                         std::string_view wanted) {
  std::vector<std::uint8_t> head;
  // A 64-bit header takes 64 bytes and a 32-bit one 52, so a very short 32-bit file gets a second
  // try. A 64-bit file that yielded only 52 bytes is refused below.
  if (!file.Read(0, 64, head) && !file.Read(0, 52, head))
    return std::nullopt;
  if (head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F')
    return std::nullopt;
  TElf elf;
  if (head[4] != 1 && head[4] != 2)
    return std::nullopt;
  if (head[5] != 1 && head[5] != 2)
    return std::nullopt;
  elf.Is64 = head[4] == 2;
  elf.Big = head[5] == 2;
  if (elf.Is64 && head.size() < 64)
    return std::nullopt;
  const std::uint64_t shoff = elf.Is64 ? elf.Get(head, 40, 8) : elf.Get(head, 32, 4);
  // Entry size, entry count and the name table's index follow one another from here, two bytes
  // each.
  const std::size_t base = elf.Is64 ? 58 : 46;
  const std::uint64_t entrySize = elf.Get(head, base, 2);
  std::uint64_t count = elf.Get(head, base + 2, 2);
  std::uint64_t names = elf.Get(head, base + 4, 2);
  const std::uint64_t minEntry = elf.Is64 ? 64 : 40;
  if (shoff == 0 || entrySize < minEntry)
    return std::nullopt;

  std::vector<std::uint8_t> h;
  // Many sections: the real count and the name table's index sit in section 0.
  if (count == 0 || names == 0xFFFF) {
    if (!file.Read(shoff, entrySize, h))
      return std::nullopt;
    const TSection zero = ParseSection(elf, h, 0);
    if (count == 0)
      count = zero.Size;
    if (names == 0xFFFF)
      names = zero.Link;
  }
  // The division comes first so that count * entrySize can't overflow: once it is multiplied, the
  // product is no more than the file's size.
  if (count == 0 || names >= count || count > file.Size() / entrySize ||
      count * entrySize > MaxTable)
    return std::nullopt;
  if (!file.Read(shoff, count * entrySize, h))
    return std::nullopt;

  const TSection nameSection = ParseSection(elf, h, static_cast<std::size_t>(names * entrySize));
  std::vector<std::uint8_t> nameTable;
  if (nameSection.Type == SectionNoBits || nameSection.Size > MaxTable ||
      !file.Read(nameSection.Offset, nameSection.Size, nameTable))
    return std::nullopt;

  for (std::uint64_t i = 0; i < count; ++i) {
    const TSection s = ParseSection(elf, h, static_cast<std::size_t>(i * entrySize));
    if (s.Type == SectionNoBits || s.Name >= nameTable.size())
      continue;
    const std::size_t room = nameTable.size() - s.Name;
    // The name needs room for its closing zero too, which makes the match exact: ".data" doesn't
    // match ".data1".
    if (room <= wanted.size() ||
        std::memcmp(nameTable.data() + s.Name, wanted.data(), wanted.size()) != 0 ||
        nameTable[s.Name + wanted.size()] != 0)
      continue;
    // A version block is at most 64 KiB long (wLength is 16 bits); more is never wanted.
    std::vector<std::uint8_t> data;
    // A longer section is cut to its first 65535 bytes, but its whole range must still lie in the
    // file.
    const std::uint64_t take = std::min<std::uint64_t>(s.Size, 0xFFFF);
    if (s.Offset > file.Size() || s.Size > file.Size() - s.Offset ||
        !file.Read(s.Offset, take, data))
      return std::nullopt;
    return data;
  }
  return std::nullopt;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string &path,
                                                        std::string_view name) {
  const TFile file(path);
  if (!file.Ok())
    return std::nullopt;
  return ReadSectionData(file, name);
}
