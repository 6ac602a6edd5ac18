/*
 * Holds one cover picture in memory and puts it into an MP4 by either of two ways. For a file
 * being muxed, AddTo declares a picture stream before the header and Write sends the bytes as its
 * single packet, using the stream index AddTo stored. For a finished file, WriteTo sets the item
 * through TagLib instead. The picture comes from a file, which is checked by size, signature and
 * FFmpeg's reader, or from a packet already demuxed.
 */
#include "tools/tagger/CoverArt.h"

#include "tools/common/ToolError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <unistd.h>

namespace {

bool StartsWith(const std::vector<uint8_t> &data, const char *magic, size_t size) {
  return data.size() >= size && std::memcmp(data.data(), magic, size) == 0;
}

} // namespace

CoverArt::CoverArt(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw ToolError("cannot open the cover \"" + path + "\": " + ErrnoText(errno));
  struct stat info;
  const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // When fstat fails, info holds nothing usable, so sized must be tested before the size is looked
  // at.
  if (!sized || info.st_size > MaxBytes) {
    ::close(fd);
    throw ToolError("the cover \"" + path + "\" is " +
                    (sized ? "larger than " + std::to_string(MaxBytes / (1024 * 1024)) + " MB"
                           : std::string("not a regular file")));
  }
  data_.resize(size_t(info.st_size));
  size_t done = 0;
  while (done < data_.size()) {
    const ssize_t n = ::read(fd, data_.data() + done, data_.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // A read of zero bytes means the file shrank after its size was taken. That sets no errno,
      // so EIO stands in for the message.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      throw ToolError("cannot read the cover \"" + path + "\": " + ErrnoText(error));
    }
    done += size_t(n);
  }
  ::close(fd);
  const bool jpeg = StartsWith(data_, "\xFF\xD8\xFF", 3);
  if (!jpeg && !StartsWith(data_, "\x89PNG\r\n\x1A\n", 8))
    throw ToolError("the cover \"" + path + "\" is neither a JPEG nor a PNG picture");
  codec_ = jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG;
  ReadSize(path, jpeg ? "jpeg_pipe" : "png_pipe");
}

// The bytes are copied, so the cover outlives the packet and the demuxer it came from. Codec and
// dimensions are taken from the stream as they are, without the checks made for a picture file.
CoverArt::CoverArt(const AVPacket &picture, const AVCodecParameters &par)
    : data_(picture.data, picture.data + picture.size),
      codec_(par.codec_id),
      width_(par.width),
      height_(par.height) {}

// The muxer wants the picture's size; FFmpeg's own reader of the format finds it.
void CoverArt::ReadSize(const std::string &path, const char *format) {
  av::InputFormat in;
  // The signature has already settled the format, so its own demuxer is asked for by name.
  int rc = avformat_open_input(av::Out(in), path.c_str(), av_find_input_format(format), nullptr);
  if (rc >= 0)
    rc = avformat_find_stream_info(in.get(), nullptr);
  if (rc >= 0 && in->nb_streams == 1) {
    width_ = in->streams[0]->codecpar->width;
    height_ = in->streams[0]->codecpar->height;
  }
  // Both sizes start at zero, so this one test catches a failed open as well as a file that opens
  // but yields no dimensions.
  if (width_ <= 0 || height_ <= 0)
    throw ToolError("the cover \"" + path + "\" is not a readable picture" +
                    (rc < 0 ? ": " + AvErrorText(rc) : std::string()));
}

void CoverArt::AddTo(AVFormatContext *muxer) {
  AVStream *stream = avformat_new_stream(muxer, nullptr);
  if (!stream)
    throw ToolError("out of memory");
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = codec_;
  stream->codecpar->width = width_;
  stream->codecpar->height = height_;
  stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  stream->time_base = {1, 90000};
  stream_ = stream->index;
}

void CoverArt::Write(AVFormatContext *muxer) {
  av::Packet packet(av_packet_alloc());
  // The size fits an int: a picture file is limited to MaxBytes, and a demuxed packet's size was
  // an int already.
  if (!packet || av_new_packet(packet.get(), int(data_.size())) < 0)
    throw ToolError("out of memory");
  std::memcpy(packet->data, data_.data(), data_.size());
  packet->stream_index = stream_;
  packet->flags |= AV_PKT_FLAG_KEY;
  // Zero means the same in every time base, so nothing needs rescaling if the muxer changed the
  // stream's when it wrote the header.
  packet->pts = packet->dts = 0;
  const int rc = av_write_frame(muxer, packet.get());
  if (rc < 0)
    throw ToolError("cannot write the cover: " + AvErrorText(rc));
}

void CoverArt::WriteTo(const std::string &path, const std::string &shownName) const {
  TagLib::MP4::File file(path.c_str(), false);
  const TagLib::MP4::CoverArt picture(
      codec_ == AV_CODEC_ID_PNG ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG,
      TagLib::ByteVector(reinterpret_cast<const char *>(data_.data()), unsigned(data_.size())));
  if (file.isValid() && file.tag())
    file.tag()->setItem("covr", TagLib::MP4::Item(TagLib::MP4::CoverArtList().append(picture)));
  // An unreadable file, a missing tag and a failed save end in the same error; the checks come
  // first, so save runs only on a valid file.
  if (!file.isValid() || !file.tag() || !file.save())
    throw ToolError("cannot write the cover into \"" + shownName + "\"");
}

// A file TagLib can't read gives 0 too, the same as one without a cover.
size_t CoverArt::HeldBy(const std::string &path) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag() || !file.tag()->contains("covr"))
    return 0;
  const TagLib::MP4::CoverArtList pictures = file.tag()->item("covr").toCoverArtList();
  return pictures.isEmpty() ? 0 : pictures.front().data().size();
}
