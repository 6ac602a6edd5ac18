/*
 * Maps sample rates to words and back through one table, so the word a choice is parsed from is
 * also the one put after -samplerate.
 */
#include "engine/SampleRates.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<TSampleRate, const char *>, 4> Names = {{
    {TSampleRate::Auto, "auto"},
    {TSampleRate::Keep, "keep"},
    {TSampleRate::Hz44100, "44100"},
    {TSampleRate::Hz48000, "48000"},
}};

} // namespace

bool ParseSampleRate(const QString &Text, TSampleRate &Rate) {
  for (const auto &[rate, name] : Names)
    if (Text == QLatin1String(name)) {
      Rate = rate;
      return true;
    }
  return false;
}

QString SampleRateOptions(TSampleRate Rate) {
  // Auto is in the table for parsing, so without this return the loop would give " -samplerate
  // auto".
  if (Rate == TSampleRate::Auto)
    return QString();
  for (const auto &[rate, name] : Names)
    if (rate == Rate)
      return QStringLiteral(" -samplerate ") + QLatin1String(name);
  return QString();
}
