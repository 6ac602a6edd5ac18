#include "tools/tagger/Mp4Retagger.h"

#include "base/AtomicFile.h"
#include "tools/common/ConsoleRows.h"
#include "tools/common/FdAvio.h"
#include "tools/common/Gapless.h"
#include "tools/common/ToolError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct InputCloser {
  void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct OutputFree {
  void operator()(AVFormatContext *f) const { avformat_free_context(f); }
};
struct PacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// Our tag names and FFmpeg's metadata keys, which its MP4 muxer turns into iTunes atoms.
const char *FfmpegKey(const std::string &key) {
  if (key == "year")
    return "date";
  return key.c_str();
}

std::string MetadataValue(const AVDictionary *dict, const char *key) {
  const AVDictionaryEntry *e = av_dict_get(dict, key, nullptr, 0);
  return e ? e->value : "";
}

} // namespace

Mp4Retagger::Mp4Retagger(TagRequest request, ConsoleRows &console)
    : request_(std::move(request)), console_(console) {}

void Mp4Retagger::Run() {
  const std::string &path = request_.file;
  console_.Row("Vorlix MP4 tagger 1.0 - tags and chapter titles, audio copied unchanged");
  console_.Row("File: " + path);
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    throw ToolError("cannot open \"" + path + "\": " + ErrnoText(errno));
  if (!S_ISREG(info.st_mode))
    throw ToolError("\"" + path + "\" is not a regular file");

  AVFormatContext *raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), av_find_input_format("mp4"), nullptr);
  if (rc < 0)
    throw ToolError("\"" + path + "\" is not a readable MP4 file: " + AvErrorText(rc));
  std::unique_ptr<AVFormatContext, InputCloser> in(raw);
  rc = avformat_find_stream_info(in.get(), nullptr);
  if (rc < 0)
    throw ToolError("\"" + path + "\" is not a readable MP4 file: " + AvErrorText(rc));
  int audio = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters *par = in->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      throw ToolError(
          "\"" + path +
          "\" holds pictures or video, which this tagger would not keep; it is left unchanged");
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (audio >= 0)
        throw ToolError("\"" + path + "\" holds more than one audio stream; it is left unchanged");
      audio = int(i);
    }
  }
  if (audio < 0)
    throw ToolError("\"" + path + "\" holds no audio stream");
  AVStream *inStream = in->streams[audio];

  // Chapters in time order; a chapter named on the command line must exist.
  std::vector<AVChapter *> chapters(in->chapters, in->chapters + in->nb_chapters);
  std::stable_sort(chapters.begin(), chapters.end(), [](const AVChapter *a, const AVChapter *b) {
    return av_compare_ts(a->start, a->time_base, b->start, b->time_base) < 0;
  });
  for (const auto &chapter : request_.chapters)
    if (size_t(chapter.number) > chapters.size())
      throw ToolError("\"" + path + "\" has " + std::to_string(chapters.size()) +
                      " chapters, there is no chapter " + std::to_string(chapter.number));

  const std::string brand = MetadataValue(in->metadata, "major_brand");
  const char *muxerName = brand.rfind("M4A", 0) == 0 || brand.rfind("M4B", 0) == 0 ? "ipod" : "mp4";
  const auto gapless = Gapless::FromITunSmpb(MetadataValue(in->metadata, "iTunSMPB"));

  // A link is followed, so that the file it names gets the tags and the link stays a link.
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved)
    throw ToolError("cannot open \"" + path + "\": " + ErrnoText(errno));
  const std::string target = resolved;
  std::free(resolved);
  AtomicFile file(target);
  FdAvio io(file.Fd());
  AVFormatContext *rawOut = nullptr;
  rc = avformat_alloc_output_context2(&rawOut, nullptr, muxerName, path.c_str());
  if (rc < 0 || !rawOut)
    throw ToolError("cannot prepare the MP4 muxer: " + AvErrorText(rc));
  std::unique_ptr<AVFormatContext, OutputFree> out(rawOut);
  out->pb = io.Context();
  out->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream *outStream = avformat_new_stream(out.get(), nullptr);
  if (!outStream || avcodec_parameters_copy(outStream->codecpar, inStream->codecpar) < 0)
    throw ToolError("out of memory");
  outStream->codecpar->codec_tag = 0;
  outStream->time_base = inStream->time_base;
  av_dict_copy(&outStream->metadata, inStream->metadata, 0);

  // Keep the file's other tags; the container's own fields are the muxer's to write.
  av_dict_copy(&out->metadata, in->metadata, 0);
  for (const char *key : {"major_brand", "minor_version", "compatible_brands", "iTunSMPB"})
    av_dict_set(&out->metadata, key, nullptr, 0);
  const TagRequest::Tags tags = request_.ResolvedFileTags();
  for (const auto &[key, value] : tags)
    av_dict_set(&out->metadata, FfmpegKey(key), value.c_str(), 0);

  out->chapters = static_cast<AVChapter **>(av_calloc(chapters.size() + 1, sizeof(AVChapter *)));
  if (!out->chapters)
    throw ToolError("out of memory");
  for (size_t i = 0; i < chapters.size(); ++i) {
    auto *chapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
    if (!chapter)
      throw ToolError("out of memory");
    out->chapters[i] = chapter;
    out->nb_chapters = unsigned(i + 1);
    chapter->id = int64_t(i + 1);
    chapter->time_base = chapters[i]->time_base;
    chapter->start = chapters[i]->start;
    chapter->end = chapters[i]->end;
    std::string title = MetadataValue(chapters[i]->metadata, "title");
    for (const auto &wanted : request_.chapters) {
      auto t = wanted.tags.find("title");
      if (size_t(wanted.number) == i + 1 && t != wanted.tags.end())
        title = t->second;
    }
    if (title.empty())
      title = "Chapter " + std::to_string(i + 1);
    av_dict_set(&chapter->metadata, "title", title.c_str(), 0);
  }

  // Exact to the sample, as the encoder wrote it: the edit list counts in this scale.
  AVDictionary *muxOptions = nullptr;
  av_dict_set_int(&muxOptions, "movie_timescale",
                  inStream->codecpar->sample_rate > 0 ? inStream->codecpar->sample_rate : 1000, 0);
  rc = avformat_write_header(out.get(), &muxOptions);
  av_dict_free(&muxOptions);
  if (rc < 0)
    throw ToolError("cannot write \"" + path +
                    "\": " + AvErrorText(io.WriteError() ? io.WriteError() : rc));
  console_.Row("Copying the audio...");
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet)
    throw ToolError("out of memory");
  while ((rc = av_read_frame(in.get(), packet.get())) >= 0) {
    if (packet->stream_index == audio) {
      packet->stream_index = outStream->index;
      av_packet_rescale_ts(packet.get(), inStream->time_base, outStream->time_base);
      packet->pos = -1;
      rc = av_write_frame(out.get(), packet.get());
      if (rc < 0) {
        av_packet_unref(packet.get());
        throw ToolError("cannot write \"" + path +
                        "\": " + AvErrorText(io.WriteError() ? io.WriteError() : rc));
      }
    }
    av_packet_unref(packet.get());
  }
  if (rc != AVERROR_EOF)
    throw ToolError("cannot read \"" + path + "\": " + AvErrorText(rc));
  rc = av_write_trailer(out.get());
  if (rc < 0 || io.WriteError())
    throw ToolError("cannot write \"" + path +
                    "\": " + AvErrorText(io.WriteError() ? io.WriteError() : rc));
  if (gapless)
    WriteITunSmpb(file.ReopenPath(), *gapless, path);
  fchmod(file.Fd(), info.st_mode & 07777);
  file.CommitReplace();

  console_.Row("Chapters: " + std::to_string(chapters.size()) +
               ", file tags: " + std::to_string(tags.size()));
  console_.Row("Wrote " + path);
}
