#include "sources/CueImage.h"

void TCueImage::ReadTags(bool KeepsCover) {
  if (tagsRead_)
    return;
  tagsRead_ = true;
  Decoder->KeepsCover = KeepsCover;
  Decoder->UseFileNameAsTitle = false; // the image's name is no track's title
  Decoder->ReadTags();
}

void TCueImage::Release() {
  if (--holders_ <= 0)
    Decoder->DeleteTempWav();
}
