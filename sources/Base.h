#pragma once
// One queued input file and everything the conversion needs from it. The job drives every
// kind through the virtual operations below and never looks at the kind itself.
//
// Progress and error contract for the decoding kinds (StartDecode):
//   1. MakeTempName();
//   2. build the tool's command line from ToolPath(name) and QuoteParam() of the source and
//      target names;
//   3. a missing tool gives false at once: no event, HasError unchanged;
//   4.-5. StartDecoder() does the rest of the start: Percent 0 and OnProgress, the kind's
//      console parser on Cons.OnRead, the tool started (title "Converting to WAV...",
//      hidden, in the program folder);
//   6.-8. once the tool has ended, FinishDecode(): Percent 100 when CheckDecoded() holds or
//      else Errors := Cons.Lines and HasError, and OnProgress once more.
// Decode() is the same from start to end in one call, its result the runner's.
// A console parser copies Abort into Cons.Abort on every call and raises OnProgress through
// ReportPercent() whenever Percent exceeds the highest value raised so far in that call.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "console/Cons.h"
#include "platform/Environment.h"
#include "platform/Event.h"
#include "platform/RunFolder.h"
#include "platform/TagPicture.h"
#include "sources/TagSet.h"

// What a source is, numbered as the kinds always were (1 APE to 4 WAV).
enum class TSourceKind { None, Ape, Flac, Mp3, Wav };

class TBase : public TObject {
public:
  // Env outlives the source: the tool folder and the runner's pump come from it.
  explicit TBase(const TEnvironment &Env);
  ~TBase() override;
  TBase(const TBase &) = delete;
  TBase &operator=(const TBase &) = delete;

  bool HasError = false;
  // The failure is the run's, not the source's: no temporary file to be had, a full
  // temporary folder, a decoder killed from outside. An album that lost a source so is not
  // saved.
  bool RunFault = false;
  bool Abort = false;
  bool UseFileNameAsTitle = false;
  // A source found cut short converts as far as it goes, with a note, instead of failing.
  bool AllowShort = false;
  bool TagsFound = false;
  // False when nothing is tagged (a verify-only run): the cover is then checked but not
  // written to a temporary file.
  bool KeepsCover = true;
  // A cover larger than this many pixels on its longer side is scaled down to it; 0 keeps
  // every cover as it is.
  int CoverMax = 0;
  std::int32_t Percent = 0;
  TSourceKind Kind = TSourceKind::None;
  std::uint32_t SampleRate = 0;
  std::array<QString, 7> TagKeys{"TITLE",   "ARTIST", "TRACKNUMBER", "ALBUM",
                                 "COMMENT", "GENRE",  "DATE"};
  // The tagger's names of the seven, by TagKeys slot.
  static constexpr std::array<const char *, 7> TagNames{"Title",   "Artist", "Track", "Album",
                                                        "Comment", "Genre",  "Year"};
  // The values read, by TagKeys slot (the eighth has no key), for every kind alike.
  std::array<QString, 8> TagValues;
  QString Album;
  QString Artist;
  QString Comment;
  QString Year;
  QString Genre;
  QString FileName;
  QString TempWavName;
  QString Title;
  QString Track;
  TCons Cons;
  TNotifyEvent OnProgress;
  QStringList Errors;
  // Why the decoding failed, in one row for the user: what Errors shows, or what it cannot
  // (a kill, a full folder); empty when it did not fail.
  QString Reason;
  QStringList Notes; // what the user should hear of although the source converts
  TTagSet Tags;      // what the tagger writes for this source
  // The samples [RangeFrom, RangeTo) of the decoded file that this source stands for (a
  // track of an album image); RangeTo -1 runs to its end.
  std::int64_t RangeFrom = 0;
  std::int64_t RangeTo = -1;
  // The output file's name without folder and extension where it is not the source's own.
  QString OutputStem;

  // Virtual operations, in slot order.
  virtual bool IsOwnFile(const QString &Name);
  virtual int GetDuration();
  virtual void MakeTempName();
  // StartDecode, the runner's wait and FinishDecode; false when no tool ran.
  virtual bool Decode();
  virtual void DeleteTempWav();
  virtual void ReadTags();
  // True when the decoding tool now runs in Cons, which the caller then polls (Cons.Read,
  // TCons::WaitAny, Cons.Check) and, once it has ended, hands to Cons.Finish and
  // FinishDecode. False when the decoding ended at once (a WAV source, a missing tool, a
  // tool that could not be started).
  virtual bool StartDecode();
  // The runner the decoding started by StartDecode is at work in.
  virtual TCons &DecodeRunner() { return Cons; }
  // True while the decoded file is being made for another source: no decoding can start.
  virtual bool DecodeWaits() const { return false; }

  virtual void FinishDecode();

  void SetSourceFile(const QString &Name);
  bool CheckSource();
  bool CheckDecoded();
  bool CheckFile(const QString &Name);
  // Value for a command line: through the ANSI code page (cut at a NUL), then in double
  // quotes with inner double quotes doubled. The empty text gives "".
  static QString QuoteParam(const QString &Text);
  // An APE item value (bytes) as UTF-16 text; the text ends where a malformed sequence starts.
  static QString DecodeUtf8(const QByteArray &Text);

  // The extension of the file-name part of Name, dot included, lower-cased; empty when none.
  static QString LowerExt(const QString &Name);

  // The folder the tools are looked for in, with a trailing '/': the environment's.
  QString ProgramDir() const { return env_.ToolDir(); }
  // Full name of a tool in ProgramDir(), matched without regard to letter case; when there is
  // no such file, ProgramDir() + Name (which then does not exist).
  QString ToolPath(const QString &Name) const { return env_.ToolPath(Name); }

protected:
  // Steps 3 to 5 of the contract above for a command line whose tool is ToolFile: true when
  // the tool runs.
  bool StartDecoder(const QString &ToolFile, const QString &CommandLine,
                    const TNotifyEvent &Parser);
  // What a decoded file lacks though its tool ended well, as a row for Errors; empty when
  // nothing is known to be missing. For the kinds whose tool can end well on a file it could
  // not write whole.
  virtual QString DecodedShortfall() { return QString(); }
  // Sets Percent and raises OnProgress when it exceeds Highest (which it then raises).
  void ReportPercent(int Value, int &Highest);
  // The file name of FileName without folder and extension (the title from the name).
  QString NameAsTitle() const;
  void RaiseProgress() { Raise(OnProgress, this); }
  // The seven tag fields, by TagKeys slot.
  std::array<QString *, 7> TagFields() {
    return {&Title, &Artist, &Track, &Album, &Comment, &Genre, &Year};
  }
  // Adds the seven tag fields to Tags, empty ones too, in the order of the slots given.
  void AddSeven(std::initializer_list<std::size_t> Slots = {0, 1, 2, 3, 4, 5, 6});
  // Adds the tag when it has a value: the tags beyond the seven are passed only when the
  // file has them.
  void AddTag(const char *Name, const QString &Value);
  // Keeps the front cover, else the first picture, else the cover picture beside the source
  // (with a note), in a temporary file named by Tags.Cover when KeepsCover, scaled down to
  // CoverMax (with a note); a picture too large or neither JPEG nor PNG is left out with a
  // note.
  void KeepCover(const std::vector<TTagPicture> &Pictures);

private:
  void RemoveCover();
  void EndDecoder(bool Ran);
  // A new file in the run's own folder, held while this source keeps a file there; empty
  // when none can be made, Why then saying where and why.
  QString NewTempFile(QString &Why);
  void LetGoOfFolder();
  void CloseWatch();
  QString FailureReason(bool Ran, const QString &Shortfall);
  // The file system of the temporary WAV file has no room left, or the decoder said it had
  // none: our own decoders remove their torn file before they end, which gives the room back.
  bool TempFolderFull() const;

  const TEnvironment &env_;
  // Held while this source keeps a temporary file (the WAV, the cover), so that the folder
  // lives and a later run's sweep of dead runs' folders passes over it.
  std::shared_ptr<RunFolder> runFolder_;
  QString tempError_; // why the temporary WAV file could not be made
  QString toolName_;  // the decoder's file name
  int watchFd_ = -1;  // the temporary WAV file, open while its decoder works
};
