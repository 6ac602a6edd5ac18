/*
 * Turns what a run recorded into one outcome and the texts that explain it. Outcome starts as
 * NotRun; Fail sets it with a reason when something breaks, and Finish settles it at the end from
 * the abort request and the counts. Message, MessageLines and Succeeded then read that outcome,
 * while RateNote and Notice gather remarks from the rates, sources and tags whatever the outcome
 * was.
 */
#include "engine/RunResult.h"

#include <algorithm>

namespace {
// FFmpeg's rate control lands within a percent or two where the audio can use the bits.
constexpr double ShortfallShare = 0.95;
} // namespace

// An asked rate of 0 is never short. Asked 192, the limit is 182.4: 180 reached is short, 185 is
// not.
bool TEncodedRate::Short() const {
  return AskedKbps > 0 && ReachedKbps < AskedKbps * ShortfallShare;
}

QString TEncodedRate::Text() const {
  QString text = QString::number(ReachedKbps, 'f', 1) + QStringLiteral(" kbit/s");
  if (AskedKbps > 0)
    text += QStringLiteral(" (asked %1)").arg(AskedKbps);
  return text;
}

QString TSourceResult::FailureReason() const {
  if (!Reason.isEmpty())
    return QStringLiteral("decoding failed: ") + Reason;
  // A tool's last row naming an error says what broke it; the rows after it (a decoder's
  // state) say less. Without one, the last row at all.
  QString last;
  // Walking backwards, the first hit is the last error row and ends the search; meanwhile last
  // keeps only the first non-empty row met, which is the final one.
  for (auto row = ErrorLines.crbegin(); row != ErrorLines.crend(); ++row) {
    const QString text = row->trimmed();
    if (text.contains(QLatin1String("error"), Qt::CaseInsensitive))
      return QStringLiteral("decoding failed: ") + text;
    if (last.isEmpty() && !text.isEmpty())
      last = text;
  }
  return last.isEmpty() ? QStringLiteral("decoding failed")
                        : QStringLiteral("decoding failed: ") + last;
}

bool TRunResult::Succeeded() const {
  return Outcome == TRunOutcome::Done || Outcome == TRunOutcome::Verified;
}

// Files saved before another one failed still count, but a stopped run reports false even when
// some were finished.
bool TRunResult::Saved() const { return Outcome != TRunOutcome::Aborted && !SavedFiles.isEmpty(); }

int TRunResult::FailedDecodes() const {
  return int(std::count_if(Sources.begin(), Sources.end(),
                           [](const TSourceResult &source) { return !source.Decoded; }));
}

QString TRunResult::Message() const {
  // With no default case, a compiler can warn when a new outcome is not handled here.
  switch (Outcome) {
  case TRunOutcome::NotRun:
    return QStringLiteral("Nothing was converted.");
  case TRunOutcome::Done:
  case TRunOutcome::Verified:
    return QString();
  case TRunOutcome::Aborted:
    return QStringLiteral("Abort requested - processing has stopped");
  case TRunOutcome::MixedRates:
    return VerifyOnly ? QStringLiteral("Mixed Sample Frequency audio file set detected.")
                      : QStringLiteral(
                            "Mixed Sample Frequency audio file set detected.\n"
                            "Cannot convert this set of files to MP4.");
  case TRunOutcome::NothingAccepted:
    return QStringLiteral("None of the files was accepted for conversion.");
  case TRunOutcome::NothingDecoded:
    return QStringLiteral("None of the files could be decoded; nothing was converted.");
  case TRunOutcome::EncoderNotStarted:
  case TRunOutcome::EncoderFailed:
  case TRunOutcome::TaggingFailed:
  case TRunOutcome::SourcesLost:
  case TRunOutcome::UnknownMode:
    return Reason;
  }
  return Reason;
}

QString TRunResult::RateNote() const {
  std::vector<const TEncodedRate *> shortRates;
  for (const TEncodedRate &rate : Rates)
    if (rate.Short())
      shortRates.push_back(&rate);
  if (shortRates.empty())
    return QString();
  if (shortRates.size() == 1)
    return QStringLiteral("Average bit rate reached: ") + shortRates.front()->Text();
  // At least two entries remain here, so there is an element to dereference; on a tie the first
  // one recorded is named.
  const auto lowest = *std::min_element(
      shortRates.begin(), shortRates.end(),
      [](const TEncodedRate *a, const TEncodedRate *b) { return a->ReachedKbps < b->ReachedKbps; });
  return QStringLiteral("%1 files below the asked bit rate, the lowest %2")
      .arg(shortRates.size())
      .arg(lowest->Text());
}

QStringList TRunResult::TagNotesOf(const QString &FileName) const {
  QStringList notes;
  for (const TTagNote &note : TagNotes)
    if (note.FileName == FileName)
      notes.append(note.Text);
  return notes;
}

QString TRunResult::Notice() const {
  QStringList notes;
  if (const QString rate = RateNote(); !rate.isEmpty())
    notes.append(rate);
  for (const TSourceResult &source : Sources)
    notes.append(source.Notes);
  for (const TTagNote &note : TagNotes)
    notes.append(note.Text);
  notes.append(AlbumNotes);
  return notes.join(u'\n');
}

void TRunResult::Fail(TRunOutcome Kind, const QString &Why) {
  Fail(Kind, Why.isEmpty() ? QStringList() : QStringList{Why});
}

void TRunResult::Fail(TRunOutcome Kind, const QStringList &Lines) {
  // The first failure stands: later ones, often its consequences, change neither the outcome nor
  // the reason.
  if (Outcome != TRunOutcome::NotRun)
    return;
  Outcome = Kind;
  Reason = Lines.join(u'\n');
  ReasonLines = Lines;
}

QStringList TRunResult::MessageLines() const {
  const QString message = Message();
  if (message.isEmpty())
    return {};
  // The stored lines are preferred to splitting the joined text, since a file name among them may
  // itself hold a line break.
  return message == Reason && !ReasonLines.isEmpty() ? ReasonLines : message.split(u'\n');
}

void TRunResult::Finish(bool AbortRequested) {
  // A stop overrides even a failure already recorded and drops its reason, so Message gives the
  // abort text.
  if (AbortRequested) {
    Outcome = TRunOutcome::Aborted;
    Reason.clear();
    ReasonLines.clear();
    return;
  }
  if (Outcome != TRunOutcome::NotRun)
    return;
  const bool anyDecoded = std::any_of(Sources.begin(), Sources.end(),
                                      [](const TSourceResult &source) { return source.Decoded; });
  // The order matters: a verifying run that accepted nothing is NothingAccepted, not Verified, and
  // one that accepted files is Verified even if none decoded.
  if (Accepted == 0)
    Outcome = TRunOutcome::NothingAccepted;
  else if (VerifyOnly)
    Outcome = TRunOutcome::Verified;
  else if (!anyDecoded)
    Outcome = TRunOutcome::NothingDecoded;
  else
    Outcome = TRunOutcome::Done;
}
