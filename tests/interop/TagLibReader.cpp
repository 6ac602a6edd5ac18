// What TagLib sees in an MP4 file, one fact a row: "length_ms N", "tag KEY\tVALUE", "cover N".
#include <iostream>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: vorlix-taglib-reader FILE.m4a\n";
    return 2;
  }
  TagLib::MP4::File file(argv[1]);
  if (!file.isValid() || !file.audioProperties()) {
    std::cerr << "error: TagLib cannot read " << argv[1] << "\n";
    return 1;
  }
  std::cout << "length_ms " << file.audioProperties()->lengthInMilliseconds() << "\n";
  for (const auto &property : file.properties())
    for (const auto &value : property.second)
      std::cout << "tag " << property.first.to8Bit(true) << "\t" << value.to8Bit(true) << "\n";
  const TagLib::MP4::Tag *tag = file.tag();
  std::cout << "cover "
            << (tag && tag->contains("covr") ? tag->item("covr").toCoverArtList().size() : 0)
            << "\n";
  return 0;
}
