#include "tools/tagger/Mp4Retagger.h"

#include "base/AtomicFile.h"
#include "tools/common/ConsoleRows.h"
#include "tools/common/Gapless.h"
#include "tools/common/Mp4Layout.h"
#include "tools/common/Mp4Output.h"
#include "tools/common/ToolError.h"
#include "tools/tagger/LoudnessItems.h"
#include "tools/tagger/MuxerTags.h"
#include "tools/tagger/Mp4TagRoom.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string MetadataValue(const AVDictionary *dict, const char *key) {
  const AVDictionaryEntry *e = av_dict_get(dict, key, nullptr, 0);
  return e ? e->value : "";
}

} // namespace

Mp4Retagger::Mp4Retagger(TagRequest request, ConsoleRows &console)
    : request_(std::move(request)), console_(console), path_(request_.File) {}

void Mp4Retagger::Run() {
  console_.Row("Vorlix MP4 tagger 1.0 - tags and chapter titles, audio copied unchanged");
  console_.Row("File: " + path_);
  const struct stat info = StatFile();
  ReadGivenCover();
  const TagRequest::Tags tags = request_.ResolvedFileTags();
  if (TagInPlace(tags))
    return;
  OpenInput();
  FindAudio();
  declared_ = DeclaredRates();
  SortChapters();
  const auto gapless = Gapless::FromITunSmpb(MetadataValue(in_->metadata, "iTunSMPB"));
  if (given_) {
    cover_.reset();
    cover_.emplace(*given_);
  } else {
    TellCoverLeftOut(cover_.has_value());
  }

  // The remux drops the freeform items; the loudness the file holds stays unless given anew.
  TagRequest::Tags loudness = LoudnessItems::Read(path_);
  AtomicFile file(ResolvedTarget());
  Mp4Output out(file.Fd(), MuxerName(), "MP4", path_);
  StartOutput(out, tags);
  console_.Row("Copying the audio...");
  CopyAudio(out);
  out.WriteTrailer();
  WriteToolItems(file.ReopenPath(), gapless, path_);
  WriteLoneTotals(file.ReopenPath(), tags, path_);
  for (const auto &[key, value] : tags)
    if (key.rfind("replaygain", 0) == 0)
      loudness[key] = value;
  if (!loudness.empty())
    LoudnessItems::Write(file.ReopenPath(), loudness, path_);
  Arrange(file, out);
  fchmod(file.Fd(), info.st_mode & 07777);
  file.CommitReplace();

  console_.Row("Chapters: " + std::to_string(chapters_.size()) +
               ", file tags: " + std::to_string(tags.size()) +
               (cover_ ? ", cover: " + std::to_string(cover_->Size()) + " bytes" : ""));
  console_.Row("Wrote " + path_);
}

void Mp4Retagger::ReadGivenCover() {
  const std::string cover = request_.ResolvedCover();
  if (cover.empty())
    return;
  // A picture that can't be carried must not cost the file its tags and chapters.
  try {
    given_.emplace(cover);
  } catch (const ToolError &error) {
    coverError_ = error.what();
  }
}

void Mp4Retagger::TellCoverLeftOut(bool ownStays) const {
  if (!coverError_.empty())
    console_.Row("Warning: " + coverError_ + "; the cover is left out" +
                 (ownStays ? ", the file's own stays" : ""));
}

bool Mp4Retagger::TagInPlace(const TagRequest::Tags &tags) {
  struct Closer {
    int Fd;
    ~Closer() {
      if (Fd >= 0)
        close(Fd);
    }
  };
  // Opened for writing only once the tags are known to fit.
  const std::string target = ResolvedTarget();
  const Closer reading{open(target.c_str(), O_RDONLY | O_CLOEXEC)};
  if (reading.Fd < 0)
    return false; // the remux says why it can't read the file
  std::optional<Mp4TagRoom> room;
  try {
    room.emplace(reading.Fd, path_);
  } catch (const ToolError &) {
    return false;
  }
  if (!room->Usable())
    return false;
  const std::vector<std::string> own = room->ChapterTitles();
  CheckChapterCount(own.size());
  std::vector<std::string> titles, warnings;
  for (size_t i = 0; i < own.size(); ++i)
    titles.push_back(ChapterTitle(i, own[i], warnings));
  size_t cover = 0;
  const Mp4Box udta = TaggedUserData(room->UserData(), tags, cover);
  if (!room->Fit(udta, titles))
    return false;
  const Closer writing{open(target.c_str(), O_WRONLY | O_CLOEXEC)};
  if (writing.Fd < 0)
    return false; // a file we may not write is replaced whole, as its folder allows
  room->Write(writing.Fd);

  TellCoverLeftOut(cover > 0);
  for (const std::string &warning : warnings)
    console_.Row(warning);
  console_.Row("Wrote the tags in place: the audio is as it was");
  console_.Row("Chapters: " + std::to_string(own.size()) +
               ", file tags: " + std::to_string(tags.size()) +
               (cover ? ", cover: " + std::to_string(cover) + " bytes" : ""));
  console_.Row("Wrote " + path_);
  return true;
}

Mp4Box Mp4Retagger::TaggedUserData(const Mp4Box &udta, const TagRequest::Tags &tags,
                                   size_t &cover) const {
  // TagLib edits the items as it does in a whole file, here in a file of the udta alone, which
  // nobody sees: unnamed beside the file, gone when it is closed.
  Mp4Box skeleton{"moov", true, {}, {udta}};
  std::vector<uint8_t> bytes = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0};
  skeleton.AppendTo(bytes);
  bytes.insert(bytes.end(), {0, 0, 0, 8, 'm', 'd', 'a', 't'});
  AtomicFile file(ResolvedTarget());
  file.Write({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
  const std::string path = file.ReopenPath();
  WriteMuxerItems(path, tags, request_.Chapters.size() > 1, path_);
  if (given_)
    given_->WriteTo(path, path_);
  WriteToolItems(path, std::nullopt, path_);
  WriteLoneTotals(path, tags, path_);
  TagRequest::Tags loudness = LoudnessItems::Read(path);
  for (const auto &[key, value] : tags)
    if (key.rfind("replaygain", 0) == 0)
      loudness[key] = value;
  if (!loudness.empty())
    LoudnessItems::Write(path, loudness, path_);
  cover = CoverArt::HeldBy(path);

  struct stat info;
  if (fstat(file.Fd(), &info) != 0)
    throw ToolError("cannot read the tags written for \"" + path_ + "\": " + ErrnoText(errno));
  bytes.resize(size_t(info.st_size));
  if (pread(file.Fd(), bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
    throw ToolError("cannot read the tags written for \"" + path_ + "\": " + ErrnoText(errno));
  std::vector<Mp4Box> boxes;
  if (!Mp4Box::Parse(bytes.data(), bytes.size(), boxes))
    throw ToolError("TagLib wrote tags for \"" + path_ + "\" that cannot be read");
  for (Mp4Box &box : boxes)
    if (Mp4Box *written = box.Type == "moov" ? box.Child("udta") : nullptr) {
      Mp4Layout::FreeformItemsLast(*written);
      return *written;
    }
  throw ToolError("TagLib wrote tags for \"" + path_ + "\" that cannot be read");
}

struct stat Mp4Retagger::StatFile() const {
  struct stat info;
  if (stat(path_.c_str(), &info) != 0)
    throw ToolError("cannot open \"" + path_ + "\": " + ErrnoText(errno));
  if (!S_ISREG(info.st_mode))
    throw ToolError("\"" + path_ + "\" is not a regular file");
  return info;
}

void Mp4Retagger::OpenInput() {
  int rc = avformat_open_input(av::Out(in_), path_.c_str(), av_find_input_format("mp4"), nullptr);
  if (rc >= 0)
    rc = avformat_find_stream_info(in_.get(), nullptr);
  if (rc < 0)
    throw ToolError("\"" + path_ + "\" is not a readable MP4 file: " + AvErrorText(rc));
}

void Mp4Retagger::FindAudio() {
  for (unsigned i = 0; i < in_->nb_streams; ++i) {
    const AVStream *stream = in_->streams[i];
    const AVCodecParameters *par = stream->codecpar;
    // A cover this tagger wrote before is kept, or replaced by one given now.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        (par->codec_id == AV_CODEC_ID_MJPEG || par->codec_id == AV_CODEC_ID_PNG) && !cover_) {
      cover_.emplace(stream->attached_pic, *par);
      continue;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      throw ToolError(
          "\"" + path_ +
          "\" holds pictures or video, which this tagger would not keep; it is left unchanged");
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (audio_ >= 0)
        throw ToolError("\"" + path_ + "\" holds more than one audio stream; it is left unchanged");
      audio_ = int(i);
    }
  }
  if (audio_ < 0)
    throw ToolError("\"" + path_ + "\" holds no audio stream");
}

void Mp4Retagger::SortChapters() {
  // A chapter named on the command line must exist.
  chapters_.assign(in_->chapters, in_->chapters + in_->nb_chapters);
  std::stable_sort(chapters_.begin(), chapters_.end(), [](const AVChapter *a, const AVChapter *b) {
    return av_compare_ts(a->start, a->time_base, b->start, b->time_base) < 0;
  });
  CheckChapterCount(chapters_.size());
}

void Mp4Retagger::CheckChapterCount(size_t count) const {
  for (const auto &chapter : request_.Chapters)
    if (size_t(chapter.Number) > count)
      throw ToolError("\"" + path_ + "\" has " + std::to_string(count) +
                      " chapters, there is no chapter " + std::to_string(chapter.Number));
}

std::string Mp4Retagger::ResolvedTarget() const {
  // A link is followed, so that the file it names gets the tags and the link stays a link.
  char *resolved = realpath(path_.c_str(), nullptr);
  if (!resolved)
    throw ToolError("cannot open \"" + path_ + "\": " + ErrnoText(errno));
  const std::string target = resolved;
  std::free(resolved);
  return target;
}

const char *Mp4Retagger::MuxerName() const {
  const std::string brand = MetadataValue(in_->metadata, "major_brand");
  return brand.rfind("M4A", 0) == 0 || brand.rfind("M4B", 0) == 0 ? "ipod" : "mp4";
}

std::string Mp4Retagger::Brand() const {
  // The muxer knows no audiobook brand of its own; every other brand it chooses itself.
  const std::string brand = MetadataValue(in_->metadata, "major_brand");
  return brand.rfind("M4B", 0) == 0 ? "M4B " : "";
}

std::optional<Mp4Layout::Rates> Mp4Retagger::DeclaredRates() const {
  // FFmpeg's demuxer keeps only the mean rate; the peak and buffer come from the file.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::optional<Mp4Layout::Rates> rates;
  try {
    rates = Mp4Layout(fd, path_).DeclaredRates();
  } catch (const ToolError &) {
    // A top level we do not know: the new file declares what FFmpeg measures.
  }
  close(fd);
  return rates;
}

void Mp4Retagger::Arrange(const AtomicFile &file, Mp4Output &out) const {
  Mp4Layout layout(file.Fd(), path_);
  layout.Ungroup(out.TakeFrames());
  layout.ChaptersCountedIn(uint32_t(out.ChapterScale()));
  // Room for the next tagging to be written in place, for tags as large as these.
  layout.LeaveRoom(0);
  if (declared_)
    layout.DeclareRates(*declared_);
  layout.Write();
}

void Mp4Retagger::StartOutput(Mp4Output &out, const TagRequest::Tags &tags) {
  const AVStream *inStream = in_->streams[audio_];
  outStream_ = out.AddStream(inStream->time_base);
  if (avcodec_parameters_copy(outStream_->codecpar, inStream->codecpar) < 0)
    throw ToolError("out of memory");
  outStream_->codecpar->codec_tag = 0;
  av_dict_copy(&outStream_->metadata, inStream->metadata, 0);
  if (cover_)
    cover_->AddTo(out.Context());
  CopyMetadata(out.Context(), tags);
  // Exact to the sample, as the encoder wrote it: the edit list counts in this scale.
  const int rate = inStream->codecpar->sample_rate;
  out.WriteHeader(rate > 0 ? rate : 1000, Brand());
  CopyChapters(out);
  if (cover_)
    cover_->Write(out.Context());
}

void Mp4Retagger::CopyMetadata(AVFormatContext *muxer, const TagRequest::Tags &tags) const {
  // Keep the file's other tags; the container's own fields are the muxer's to write.
  av_dict_copy(&muxer->metadata, in_->metadata, 0);
  for (const char *key : {"major_brand", "minor_version", "compatible_brands", "iTunSMPB"})
    av_dict_set(&muxer->metadata, key, nullptr, 0);
  // Several chapters hold no track number (see ResolvedFileTags), not even one written before.
  if (request_.Chapters.size() > 1)
    av_dict_set(&muxer->metadata, "track", nullptr, 0);
  for (const auto &[key, value] : MuxerTags(tags))
    av_dict_set(&muxer->metadata, key.c_str(), value.c_str(), 0);
}

void Mp4Retagger::CopyChapters(Mp4Output &out) const {
  std::vector<Mp4Output::Chapter> chapters;
  std::vector<std::string> warnings;
  for (size_t i = 0; i < chapters_.size(); ++i)
    chapters.push_back({chapters_[i]->time_base, chapters_[i]->start, chapters_[i]->end,
                        ChapterTitle(i, MetadataValue(chapters_[i]->metadata, "title"), warnings)});
  for (const std::string &warning : warnings)
    console_.Row(warning);
  out.SetChapters(chapters);
}

std::string Mp4Retagger::ChapterTitle(size_t index, const std::string &own,
                                      std::vector<std::string> &warnings) const {
  std::string title = own;
  for (const auto &wanted : request_.Chapters) {
    auto t = wanted.Tags.find("title");
    if (size_t(wanted.Number) == index + 1 && t != wanted.Tags.end())
      title = t->second;
  }
  if (title.empty())
    return "Chapter " + std::to_string(index + 1);
  // A chapter track's sample gives its text's length in 16 bits: a longer title would be read
  // as the rest of that length.
  constexpr size_t titleLimit = 0xFFFF;
  if (title.size() > titleLimit) {
    size_t end = titleLimit;
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
      --end; // not inside a character
    warnings.push_back("Warning: the title of chapter " + std::to_string(index + 1) + " (" +
                       std::to_string(title.size()) + " bytes) is cut to " + std::to_string(end) +
                       " bytes, as many as a chapter track holds");
    title.resize(end);
  }
  return title;
}

void Mp4Retagger::CopyAudio(Mp4Output &out) {
  const AVStream *inStream = in_->streams[audio_];
  av::Packet packet(av_packet_alloc());
  if (!packet)
    throw ToolError("out of memory");
  int rc;
  while ((rc = av_read_frame(in_.get(), packet.get())) >= 0) {
    if (packet->stream_index != audio_) {
      av_packet_unref(packet.get());
      continue;
    }
    packet->stream_index = outStream_->index;
    av_packet_rescale_ts(packet.get(), inStream->time_base, outStream_->time_base);
    packet->pos = -1;
    out.WritePacket(packet.get());
  }
  if (rc != AVERROR_EOF)
    throw ToolError("cannot read \"" + path_ + "\": " + AvErrorText(rc));
}
