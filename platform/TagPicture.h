#pragma once
// A picture stored in a source file's tags, as the tag readers hand it on.
#include <QByteArray>
#include <cstdint>

struct TTagPicture {
  QByteArray Data;       // empty when Size is above MaxBytes: such a picture is never loaded
  std::int64_t Size = 0; // bytes in the file
  bool Front = false;    // marked as the front cover

  // Larger pictures are left in the source: nobody keeps a cover this size, and a damaged
  // tag could claim gigabytes.
  static constexpr std::int64_t MaxBytes = 16 * 1024 * 1024;

  // A picture of Size bytes at Bytes, kept only when it is not too large.
  static TTagPicture Of(const char *Bytes, std::int64_t Size, bool Front) {
    TTagPicture picture;
    picture.Size = Size;
    picture.Front = Front;
    if (Size <= MaxBytes)
      picture.Data = QByteArray(Bytes, static_cast<qsizetype>(Size));
    return picture;
  }
};
