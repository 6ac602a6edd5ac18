#include "tools/common/Mp4Output.h"

#include "tools/common/ToolError.h"

Mp4Output::Mp4Output(int fd, const char *muxerName, const std::string &shownMuxer,
                     const std::string &shownName)
    : shownName_(shownName), io_(fd) {
  int rc = avformat_alloc_output_context2(av::Out(muxer_), nullptr, muxerName, shownName.c_str());
  if (rc < 0 || !muxer_)
    throw ToolError("cannot prepare the " + shownMuxer + " muxer: " + AvErrorText(rc));
  muxer_->pb = io_.Context();
  muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

AVStream *Mp4Output::AddStream(AVRational timeBase) {
  AVStream *stream = avformat_new_stream(muxer_.get(), nullptr);
  if (!stream)
    throw ToolError("out of memory");
  stream->time_base = timeBase;
  return stream;
}

void Mp4Output::SetChapters(const std::vector<Chapter> &chapters) {
  const AVRational movie{1, movieScale_};
  chapterScale_ = movieScale_;
  for (const Chapter &c : chapters)
    if (av_rescale_q(c.End - c.Start, c.TimeBase, movie) > INT32_MAX)
      chapterScale_ = 1000;
  // The muxer counts the chapter track in the movie's units whatever the chapters' own: they
  // are handed over as numbers of the chapter track's units that it takes for the movie's.
  const AVRational counted{1, chapterScale_};
  const size_t count = chapters.size();
  muxer_->chapters = static_cast<AVChapter **>(av_calloc(count + 1, sizeof(AVChapter *)));
  if (!muxer_->chapters)
    throw ToolError("out of memory");
  for (size_t i = 0; i < count; ++i) {
    auto *chapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
    if (!chapter)
      throw ToolError("out of memory");
    muxer_->chapters[i] = chapter;
    muxer_->nb_chapters = unsigned(i + 1);
    chapter->id = int64_t(i + 1);
    chapter->time_base = movie;
    chapter->start = av_rescale_q(chapters[i].Start, chapters[i].TimeBase, counted);
    chapter->end = av_rescale_q(chapters[i].End, chapters[i].TimeBase, counted);
    av_dict_set(&chapter->metadata, "title", chapters[i].Title.c_str(), 0);
  }
}

void Mp4Output::WriteHeader(int timescale, const std::string &brand) {
  av::Dictionary options;
  av_dict_set_int(av::Out(options), "movie_timescale", timescale, 0);
  if (!brand.empty())
    av_dict_set(av::Out(options), "brand", brand.c_str(), 0);
  av_dict_set(&muxer_->metadata, "creation_time", "now", AV_DICT_DONT_OVERWRITE);
  const int rc = avformat_write_header(muxer_.get(), av::Out(options));
  if (rc < 0)
    WriteFailed(rc);
  movieScale_ = timescale;
}

namespace {

// Frames in a group: the muxer then keeps an entry for 64 frames, a second and a half.
constexpr uint64_t GroupLimit = 64;
// A group's length far inside the 31 bits the muxer counts a sample's duration in.
constexpr int64_t GroupDuration = int64_t(1) << 30;

template <typename T>
void AddRun(std::vector<std::pair<T, uint64_t>> &runs, T value) {
  if (!runs.empty() && runs.back().first == value)
    ++runs.back().second;
  else
    runs.emplace_back(value, 1);
}

} // namespace

void Mp4Output::WritePacket(AVPacket *packet) {
  const AVStream *stream = muxer_->streams[packet->stream_index];
  // Every AAC packet is a key frame shown as it is decoded, so a group is one sample like it.
  if (stream->codecpar->codec_id != AV_CODEC_ID_AAC || packet->dts == AV_NOPTS_VALUE ||
      (groupStream_ >= 0 && groupStream_ != packet->stream_index)) {
    Hand(packet);
    return;
  }
  if (groupFrames_ &&
      (groupFrames_ == GroupLimit || packet->dts + packet->duration - groupDts_ > GroupDuration))
    FlushGroup();
  if (groupStream_ >= 0)
    AddRun(frames_.Durations, packet->dts - lastDts_);
  groupStream_ = packet->stream_index;
  if (!groupFrames_) {
    groupPts_ = packet->pts;
    groupDts_ = packet->dts;
  }
  lastDts_ = packet->dts;
  lastDuration_ = packet->duration;
  group_.insert(group_.end(), packet->data, packet->data + packet->size);
  frames_.AddSize(uint32_t(packet->size));
  ++groupFrames_;
  av_packet_unref(packet);
}

void Mp4Output::FlushGroup() {
  av::Packet group(av_packet_alloc());
  if (!group || av_new_packet(group.get(), int(group_.size())) < 0)
    throw ToolError("out of memory");
  std::copy(group_.begin(), group_.end(), group->data);
  group->stream_index = groupStream_;
  group->pts = groupPts_;
  group->dts = groupDts_;
  group->duration = lastDts_ + lastDuration_ - groupDts_;
  group->flags = AV_PKT_FLAG_KEY;
  AddRun(frames_.Groups, groupFrames_);
  group_.clear();
  groupFrames_ = 0;
  Hand(group.get());
}

void Mp4Output::Hand(AVPacket *packet) {
  const int rc = av_write_frame(muxer_.get(), packet);
  av_packet_unref(packet);
  if (rc < 0)
    WriteFailed(rc);
}

void Mp4Output::WriteTrailer() {
  if (groupFrames_) {
    FlushGroup();
    AddRun(frames_.Durations, lastDuration_);
  }
  const int rc = av_write_trailer(muxer_.get());
  if (rc < 0 || io_.WriteError())
    WriteFailed(rc);
}

void Mp4Output::WriteFailed(int code) const {
  // The descriptor's own error says more than the muxer's echo of it.
  throw ToolError("cannot write \"" + shownName_ +
                  "\": " + AvErrorText(io_.WriteError() ? io_.WriteError() : code));
}
