// What TagLib sees in an MP4 file, one fact a row: "length_ms N", "tag KEY\tVALUE", "cover N
// FORMAT" (jpeg, png or other); the first cover's bytes go to PICTURE when it is named.
#include <fstream>
#include <iostream>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: vorlix-taglib-reader FILE.m4a [PICTURE]\n";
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
  const TagLib::MP4::CoverArtList covers = tag && tag->contains("covr")
                                               ? tag->item("covr").toCoverArtList()
                                               : TagLib::MP4::CoverArtList();
  std::cout << "cover " << covers.size();
  if (!covers.isEmpty()) {
    const TagLib::MP4::CoverArt &first = covers.front();
    std::cout << " "
              << (first.format() == TagLib::MP4::CoverArt::JPEG  ? "jpeg"
                  : first.format() == TagLib::MP4::CoverArt::PNG ? "png"
                                                                 : "other");
    if (argc == 3)
      std::ofstream(argv[2], std::ios::binary)
          .write(first.data().data(), static_cast<std::streamsize>(first.data().size()));
  }
  std::cout << "\n";
  return 0;
}
