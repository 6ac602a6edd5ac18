// A combined batch's encoder at work while its sources are still decoding: it starts with the
// first source decoded, named on its command line with every source after it, and waits for
// each (-wait). A decoded file takes the name the encoder waits for only once it is checked,
// so the encoder never reads a file still being written; a source left out, as one at a time
// leaves it out, is a sign beside that name. The encoder removes each file once encoded
// (-remove), and decodings start only while the files on disk and those being decoded fit in
// the temporary folder's share (TempLimit). The lane's own events come as they always came:
// the encoder's OnStart once every source has been reported.
#include "engine/Mp4.h"
#include "engine/Mp4Lane.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/Files.h"
#include "sources/AudioHeader.h"
#include "sources/Wavinfo.h"

namespace {
constexpr std::int64_t DefaultLimit = std::int64_t(2) << 30;
// What a frame of a decoded file takes until one is seen: 16-bit stereo.
constexpr std::int64_t GuessedFrameBytes = 4;

std::int64_t TempFolderLimit() {
  struct statvfs fs;
  const QByteArray folder = QFile::encodeName(TempFolder());
  if (::statvfs(folder.constData(), &fs) != 0)
    return DefaultLimit;
  return std::min(DefaultLimit, std::int64_t(fs.f_bavail) * std::int64_t(fs.f_frsize) / 2);
}

// The frames a source's decoded file will hold, as its header tells, or as a 128 kbit/s MP3
// of its size would give where it tells none.
std::int64_t ExpectedFrames(const TBase &Source) {
  if (Source.Kind == TSourceKind::Wav)
    return 0; // encoded from where it is
  if (const auto length = HeaderLength(Source.FileName, Source.Kind))
    return length->Samples;
  return std::max<std::int64_t>(FileSize(Source.FileName), 0) * 11 / GuessedFrameBytes;
}

bool Exists(const QString &Name) {
  struct stat st;
  return ::lstat(QFile::encodeName(Name).constData(), &st) == 0;
}
} // namespace

void TMP4::PlanPipeline(TLane &Lane) {
  Lane.Pipelined = mode_ == TRunMode::Combined && sideBySide_ && !VerifyOnly &&
                   Lane.Batch.size() > 1 && cueImages_.empty() &&
                   std::any_of(Lane.Batch.begin(), Lane.Batch.end(), [](const TBase *source) {
                     return source->Kind != TSourceKind::Wav; // WAV sources wait for nothing
                   });
  if (!Lane.Pipelined)
    return;
  Lane.Limit = TempLimit > 0 ? TempLimit : TempFolderLimit();
  for (const TBase *source : std::as_const(Lane.Batch))
    Lane.Expected.push_back(ExpectedFrames(*source));
}

std::int64_t TMP4::ExpectedBytes(const TLane &Lane, qsizetype Index) const {
  return Lane.Expected[std::size_t(Index)] *
             (Lane.FrameBytes > 0 ? Lane.FrameBytes : GuessedFrameBytes) +
         TWavInfo::GetHeaderSize();
}

bool TMP4::RoomFor(const TLane &Lane, qsizetype Next) const {
  if (!Lane.Pipelined)
    return true;
  // Without an encoder at work no file goes, and the decodings go on one at a time; once it
  // waits for the next source, that one is decoded however large.
  if (!Lane.DecoderAtWork() &&
      (Lane.EarlyEncoder != TLane::TEncoder::AtWork || EncoderWaitsFor(Lane, Next)))
    return true;
  std::int64_t used = ExpectedBytes(Lane, Next);
  for (qsizetype i = 0; i < Lane.Batch.size(); ++i) {
    const TBase &source = *Lane.Batch[i];
    if (source.Kind == TSourceKind::Wav)
      continue;
    const std::int64_t now = std::max<std::int64_t>(FileSize(source.TempWavName), 0);
    switch (Lane.Decodings[std::size_t(i)]) {
    case TLane::TDecoding::Waiting:
      break;
    case TLane::TDecoding::AtWork:
      used += std::max(now, ExpectedBytes(Lane, i));
      break;
    case TLane::TDecoding::Ended:
      used += now;
      break;
    }
  }
  return used <= Lane.Limit;
}

bool TMP4::EncoderWaitsFor(const TLane &Lane, qsizetype Index) {
  const auto first = std::find_if(Lane.Inputs.begin(), Lane.Inputs.end(),
                                  [](const QString &name) { return !name.isEmpty(); });
  const QString row = QStringLiteral("Waiting for input %1...")
                          .arg(Index - qsizetype(first - Lane.Inputs.begin()) + 1);
  const QStringList &rows = Lane.Runner.Lines;
  for (auto it = rows.crbegin(); it != rows.crend(); ++it)
    if (!it->trimmed().isEmpty())
      return it->trimmed() == row;
  return false;
}

void TMP4::HandOver(TLane &Lane, qsizetype Index) {
  if (!Lane.Pipelined || Abort)
    return;
  TBase &source = *Lane.Batch[Index];
  const bool decoded = !source.HasError && source.CheckDecoded();
  if (Lane.EarlyEncoder == TLane::TEncoder::None) {
    // Sources before the first decoded one are left out, as one at a time.
    if (!decoded)
      return;
    TWavInfo info;
    info.SetFileName(source.TempWavName);
    // The last source leaves nothing to overlap with, and a mono one would fix the encoder at
    // one channel where a later stereo source makes one at a time up-mix it: one at a time
    // from here.
    const bool mono = info.IsValid() && info.GetChannels() == 1;
    if (Index + 1 == Lane.Batch.size() || mono || !StartEarlyEncoder(Lane, Index)) {
      Lane.Pipelined = false;
      return;
    }
    Lane.FirstRate = source.SampleRate;
    Lane.FrameBytes = info.IsValid() ? info.GetBlockAlign() : 0;
  }
  if (Lane.Dropping)
    return;
  const QString &name = Lane.Inputs[std::size_t(Index)];
  const QByteArray to = QFile::encodeName(name);
  if (decoded && source.SampleRate == Lane.FirstRate) {
    // A WAV source is read where it is, through a link that the encoder removes.
    if (source.Kind == TSourceKind::Wav) {
      if (::symlink(QFile::encodeName(QFileInfo(source.FileName).absoluteFilePath()).constData(),
                    to.constData()) == 0) {
        Lane.Made.append(name);
        Lane.Decoded.append(&source);
        return;
      }
    } else if (::rename(QFile::encodeName(source.TempWavName).constData(), to.constData()) == 0) {
      source.TempWavName = name;
      Lane.Decoded.append(&source);
      return;
    }
    Lane.DropWhy = QStringLiteral("The decoded file of %1 could not be handed to the encoder: %2")
                       .arg(source.FileName, QString::fromLocal8Bit(std::strerror(errno)));
  } else if (!decoded && !source.RunFault) {
    QFile sign(name + QStringLiteral(".skip"));
    if (sign.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      Lane.Made.append(sign.fileName());
      return;
    }
    Lane.DropWhy =
        QStringLiteral("The encoder could not be told to leave out %1.").arg(source.FileName);
  } else if (decoded) {
    Lane.SameRate = false;
  }
  // A source lost to the surroundings, or of another rate: the batch fails once all are
  // reported, as one at a time, and its encoder is of no more use.
  Lane.Dropping = true;
  Lane.Runner.Stop();
}

bool TMP4::StartEarlyEncoder(TLane &Lane, qsizetype First) {
  QString why;
  Lane.Folder = RunFolder::Acquire(why);
  if (Lane.Folder) {
    std::random_device seed;
    const QString stem =
        Lane.Folder->Path() + QStringLiteral("~ÑQ%1-").arg(seed(), 8, 16, QChar(u'0'));
    Lane.Inputs.assign(std::size_t(Lane.Batch.size()), QString());
    for (qsizetype i = First; i < Lane.Batch.size(); ++i) {
      QString &name = Lane.Inputs[std::size_t(i)];
      name = stem + QStringLiteral("%1.wav").arg(i + 1);
      if (Exists(name))
        Lane.Folder.reset(); // never a name another holds
    }
  }
  if (Lane.Folder) {
    PrepareEncode(Lane);
    Lane.Runner.OnRead = nullptr; // its progress shows once the decoding has been reported
    if (Lane.Runner.Start(QStringLiteral("encoding to MP4..."), Lane.EncoderCommand, false,
                          QStringLiteral("0"))) {
      Lane.EarlyEncoder = TLane::TEncoder::AtWork;
      AddStep(Lane.Runner, [this, &Lane] { EarlyEncoderEnded(Lane); });
      return true;
    }
  }
  // As one at a time: the encoder is started, or found missing, once all are decoded.
  Lane.Names.Release();
  Lane.WorkName.clear();
  Lane.Inputs.clear();
  Lane.Folder.reset();
  Lane.Pipelined = false;
  return false;
}

void TMP4::EarlyEncoderEnded(TLane &Lane) {
  Lane.EarlyEncoder = TLane::TEncoder::Ended;
  if (Lane.State == TLane::TState::Encoding)
    AfterEncoder(Lane, true);
  else if (Lane.Dropping && Lane.Reported == Lane.Batch.size())
    EndLane(Lane, false); // FailLane waited for it
}

void TMP4::PipelineReported(TLane &Lane) {
  EncodingStarts(Lane);
  if (Lane.EarlyEncoder == TLane::TEncoder::Ended)
    AfterEncoder(Lane, true);
}

void TMP4::FailLane(TLane &Lane) {
  if (Lane.EarlyEncoder != TLane::TEncoder::AtWork) {
    EndLane(Lane, false);
    return;
  }
  Lane.Dropping = true;
  Lane.Runner.Stop();
}
