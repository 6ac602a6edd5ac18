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

void Mp4Output::WritePacket(AVPacket *packet) {
  const int rc = av_write_frame(muxer_.get(), packet);
  av_packet_unref(packet);
  if (rc < 0)
    WriteFailed(rc);
}

void Mp4Output::WriteTrailer() {
  const int rc = av_write_trailer(muxer_.get());
  if (rc < 0 || io_.WriteError())
    WriteFailed(rc);
}

void Mp4Output::WriteFailed(int code) const {
  // The descriptor's own error says more than the muxer's echo of it.
  throw ToolError("cannot write \"" + shownName_ +
                  "\": " + AvErrorText(io_.WriteError() ? io_.WriteError() : code));
}
