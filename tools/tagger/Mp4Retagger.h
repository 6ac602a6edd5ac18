#pragma once
#include "tools/common/AvHandles.h"
#include "tools/common/Mp4Layout.h"
#include "tools/tagger/CoverArt.h"
#include "tools/tagger/TagRequest.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

class AtomicFile;
class ConsoleRows;
class Mp4Output;

// Writes a request's tags and chapter titles into an MP4 file by remuxing it: the audio
// packets are copied unchanged, chapter times and gapless information are kept, and the
// file is replaced in one step when the new one is complete.
class Mp4Retagger {
public:
  Mp4Retagger(TagRequest request, ConsoleRows &console);
  Mp4Retagger(const Mp4Retagger &) = delete;
  Mp4Retagger &operator=(const Mp4Retagger &) = delete;
  void Run();

private:
  struct stat StatFile() const;
  void OpenInput();
  void FindAudio();
  void SortChapters();
  std::string ResolvedTarget() const;
  const char *MuxerName() const;
  std::string Brand() const;
  std::optional<Mp4Layout::Rates> DeclaredRates() const;
  void Arrange(const AtomicFile &file, const Mp4Output &out) const;
  void StartOutput(Mp4Output &out, const TagRequest::Tags &tags);
  void CopyMetadata(AVFormatContext *muxer, const TagRequest::Tags &tags) const;
  void CopyChapters(Mp4Output &out) const;
  std::string ChapterTitle(size_t index) const;
  void CopyAudio(Mp4Output &out);

  TagRequest request_;
  ConsoleRows &console_;
  const std::string &path_;
  av::InputFormat in_;
  int audio_ = -1;
  AVStream *outStream_ = nullptr;
  std::vector<AVChapter *> chapters_; // the input's, in time order
  std::optional<Mp4Layout::Rates> declared_;
  std::optional<CoverArt> cover_;
};
