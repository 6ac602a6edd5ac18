#pragma once
#include "tools/common/AvHandles.h"
#include "tools/common/Mp4Box.h"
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

// Writes a request's tags and chapter titles into an MP4 file: in place, in the room our
// layout leaves for them (Mp4TagRoom), where they fit; else by remuxing it, the audio packets
// copied unchanged, and replacing the file in one step when the new one is complete. Either
// way chapter times and gapless information are kept.
class Mp4Retagger {
public:
  Mp4Retagger(TagRequest request, ConsoleRows &console);
  Mp4Retagger(const Mp4Retagger &) = delete;
  Mp4Retagger &operator=(const Mp4Retagger &) = delete;
  void Run();

private:
  struct stat StatFile() const;
  void ReadGivenCover();
  // The cover warning, told once it is known whether the file's own stays.
  void TellCoverLeftOut(bool ownStays) const;
  bool TagInPlace(const TagRequest::Tags &tags);
  // The udta of the file, given as `udta`, with the request's tags; `cover` the bytes of the
  // cover it holds then.
  Mp4Box TaggedUserData(const Mp4Box &udta, const TagRequest::Tags &tags, size_t &cover) const;
  void CheckChapterCount(size_t count) const;
  void OpenInput();
  void FindAudio();
  void SortChapters();
  std::string ResolvedTarget() const;
  const char *MuxerName() const;
  std::string Brand() const;
  std::optional<Mp4Layout::Rates> DeclaredRates() const;
  void Arrange(const AtomicFile &file, Mp4Output &out) const;
  void StartOutput(Mp4Output &out, const TagRequest::Tags &tags);
  void CopyMetadata(AVFormatContext *muxer, const TagRequest::Tags &tags) const;
  void CopyChapters(Mp4Output &out) const;
  // The title of chapter `index` (from 0): the one asked for, else the file's own, else its
  // number; cut to what a chapter track holds, which a row of `warnings` tells.
  std::string ChapterTitle(size_t index, const std::string &own,
                           std::vector<std::string> &warnings) const;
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
  std::optional<CoverArt> given_; // the cover named, when it can be carried
  std::string coverError_;        // why it can't
};
