#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One MP4 box held in memory. Boxes that only hold other boxes are opened into children;
// every other box keeps its bytes as they are, so what we do not edit is written back
// unchanged.
struct Mp4Box {
  std::string Type; // four characters
  bool Container = false;
  std::vector<uint8_t> Body;    // a leaf's bytes after its header
  std::vector<Mp4Box> Children; // a container's boxes, in file order

  // False when a size runs past the bytes given or below its own header.
  static bool Parse(const uint8_t *data, size_t size, std::vector<Mp4Box> &out);

  uint64_t Size() const;
  void AppendTo(std::vector<uint8_t> &out) const;
  // Its header alone: its size and type.
  void AppendHeaderTo(std::vector<uint8_t> &out) const;

  // The first child of that type, or nullptr; a path of types walks down.
  Mp4Box *Child(const std::string &type);
  const Mp4Box *Child(const std::string &type) const;
  Mp4Box *Find(std::initializer_list<const char *> path);
  const Mp4Box *Find(std::initializer_list<const char *> path) const;
  void Remove(const std::string &type);
};
