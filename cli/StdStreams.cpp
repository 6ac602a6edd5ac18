/*
 * Copies standard input into a file and a finished file out to standard output, in chunks of up to
 * 1 MiB so that memory use does not grow with the audio. On the way in the first bytes are set
 * aside, and once the input has ended they decide the extension the file is renamed to. Failures
 * come back as a false or empty result with a text in Error.
 */
#include "cli/StdStreams.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
QString SystemText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Writes all of Bytes to Fd, through interruptions.
bool WriteAll(int Fd, const char *Bytes, qsizetype Size) {
  while (Size > 0) {
    const ssize_t n = ::write(Fd, Bytes, std::size_t(Size));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    // A pipe may take fewer bytes than offered, so the rest goes out on the next round.
    Bytes += n;
    Size -= n;
  }
  return true;
}
} // namespace

QString KindOfContent(const QByteArray &Head) {
  // Case decides here: RIFF in capitals is .wav, in small letters .w64.
  if (Head.startsWith("RIFF") || Head.startsWith("RF64") || Head.startsWith("BW64"))
    return QStringLiteral(".wav");
  if (Head.startsWith("riff"))
    return QStringLiteral(".w64");
  if (Head.startsWith("fLaC"))
    return QStringLiteral(".flac");
  if (Head.startsWith("MAC "))
    return QStringLiteral(".ape");
  // An ID3v2 tag, or an MPEG audio frame's sync bits.
  if (Head.startsWith("ID3") ||
      (Head.size() >= 2 && uchar(Head[0]) == 0xFF && (uchar(Head[1]) & 0xE0) == 0xE0))
    return QStringLiteral(".mp3");
  return QString();
}

QString KeepStandardInput(const QString &Folder, QString &Error) {
  QFile input;
  QFile kept(Folder + QStringLiteral("stdin"));
  // The user's audio, kept like the decoded files: theirs alone.
  if (!input.open(STDIN_FILENO, QIODevice::ReadOnly) ||
      !kept.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    Error = QStringLiteral("Standard input cannot be kept in ") + Folder + QStringLiteral(": ") +
            kept.errorString();
    return QString();
  }
  QByteArray head;
  for (;;) {
    const QByteArray chunk = input.read(1 << 20);
    if (chunk.isEmpty())
      break;
    // Short reads add up: after chunks of 3 and 4096 bytes head holds 3 + 16 = 19, enough for the
    // longest signature of four bytes.
    if (head.size() < 16)
      head += chunk.left(16);
    if (kept.write(chunk) != chunk.size()) {
      Error = QStringLiteral("Standard input cannot be kept in ") + Folder + QStringLiteral(": ") +
              kept.errorString();
      return QString();
    }
  }
  kept.close();
  const QString ext = KindOfContent(head);
  if (ext.isEmpty()) {
    Error = head.isEmpty() ? QStringLiteral("Standard input is empty.")
                           : QStringLiteral("Standard input holds no WAV, FLAC, MP3 or APE file.");
    return QString();
  }
  // The kind is known only after reading, so the name gains its extension last: stdin becomes
  // stdin.flac. QFile's rename fails if that name already exists.
  const QString named = kept.fileName() + ext;
  if (!kept.rename(named)) {
    Error = QStringLiteral("Standard input cannot be kept: ") + kept.errorString();
    return QString();
  }
  return named;
}

bool SendToStandardOutput(const QString &File, QString &Error) {
  QFile file(File);
  if (!file.open(QIODevice::ReadOnly)) {
    Error = QStringLiteral("The finished file cannot be read: ") + file.errorString();
    return false;
  }
  for (;;) {
    const QByteArray chunk = file.read(1 << 20);
    if (chunk.isEmpty())
      return true;
    if (!WriteAll(STDOUT_FILENO, chunk.constData(), chunk.size())) {
      Error = QStringLiteral("Standard output cannot be written: ") + SystemText();
      return false;
    }
  }
}
