/*
 * Converts loudness between request keys and the freeform items of an MP4 file. Number is the one
 * parser: Valid, Read and Write all go through it, so a text that is no finite number is neither
 * returned nor stored. Write formats each value anew, replaces the item under whatever letter case
 * it had, and derives iTunNORM from the track values of the same call. All changes are made on the
 * tag in memory and reach the file in one save at the end.
 */
#include "tools/tagger/LoudnessItems.h"

#include "tools/common/ToolError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

namespace {

const char *const Prefix = "----:com.apple.iTunes:";

// The request keys and the items' names.
const std::pair<const char *, const char *> Names[] = {
    {"replaygaintrackgain", "replaygain_track_gain"},
    {"replaygaintrackpeak", "replaygain_track_peak"},
    {"replaygainalbumgain", "replaygain_album_gain"},
    {"replaygainalbumpeak", "replaygain_album_peak"},
};

// The search starts behind the ten letters of "replaygain", which holds "gain" itself; from the
// start, "replaygaintrackpeak" would pass for a gain too.
bool IsGain(const std::string &key) { return key.find("gain", 10) != std::string::npos; }

// "-6.50 dB" loses its unit, in either case, and strtod then stops at the space left behind, which
// is skipped. Anything else after the number makes the text invalid, so a peak with "dB" is
// refused. strtod also accepts "inf" and "nan", hence the isfinite test.
std::optional<double> Number(const std::string &key, std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  if (IsGain(key) && text.size() >= 2 &&
      std::tolower(static_cast<unsigned char>(text[text.size() - 2])) == 'd' &&
      std::tolower(static_cast<unsigned char>(text.back())) == 'b')
    text.resize(text.size() - 2);
  const char *start = text.c_str();
  char *end = nullptr;
  const double value = std::strtod(start, &end);
  while (end && std::isspace(static_cast<unsigned char>(*end)))
    ++end;
  if (end == start || *end != '\0' || !std::isfinite(value) || (!IsGain(key) && value < 0))
    return std::nullopt;
  return value;
}

std::string Written(const std::string &key, double value) {
  char text[64];
  // Adding 0.0 turns a negative zero positive: -0.004 rounds to -0, which would otherwise print as
  // "-0.00 dB".
  if (IsGain(key))
    std::snprintf(text, sizeof text, "%.2f dB", std::round(value * 100) / 100 + 0.0);
  else
    std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Items of the name in any letter case: other programs write them upper-case.
void RemoveAnyCase(TagLib::MP4::Tag &tag, const std::string &name) {
  // The keys are gathered first, because removing an item while walking the map would invalidate
  // the iterator.
  std::vector<TagLib::String> found;
  for (const auto &[key, item] : tag.itemMap())
    if (Lower(key.to8Bit(true)) == Lower(name))
      found.push_back(key);
  for (const TagLib::String &key : found)
    tag.removeItem(key);
}

} // namespace

namespace LoudnessItems {

bool Valid(const std::string &key, const std::string &value) {
  return Number(key, value).has_value();
}

std::string SoundCheck(double gain, double peak) {
  // Sound Check keeps a level in thousandths (and 2500ths) of a reference power, 1/gain as a
  // power ratio; its peak is the largest sample on a 16-bit scale.
  const double power = std::pow(10.0, -gain / 10);
  // A gain of -6.5 dB is a power of about 4.467, so the levels are 4467 (1173 in hexadecimal) and
  // 11167 (2B9F). The lower bound keeps a large positive gain from rounding to zero: at +40 dB,
  // 0.1 becomes 1.
  const auto level = [power](double scale) {
    return static_cast<unsigned>(std::clamp(std::round(power * scale), 1.0, 65534.0));
  };
  const unsigned thousandths = level(1000), other = level(2500);
  const auto top = static_cast<unsigned>(std::clamp(std::round(peak * 32768), 0.0, 65535.0));
  const unsigned words[10] = {thousandths, thousandths, other, other, 0, 0, top, top, 0, 0};
  std::string text;
  for (unsigned word : words) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08X", word);
    text += hex;
  }
  return text;
}

TagRequest::Tags Read(const std::string &path) {
  TagRequest::Tags tags;
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag())
    return tags;
  for (const auto &[name, item] : file.tag()->itemMap()) {
    const std::string lower = Lower(name.to8Bit(true));
    for (const auto &[key, itemName] : Names)
      if (lower == Lower(Prefix + std::string(itemName))) {
        // The text is kept as the file has it, not reformatted. If two items differ only in letter
        // case, the later valid one in the map's order wins.
        const std::string value = item.toStringList().toString().to8Bit(true);
        if (Valid(key, value))
          tags[key] = value;
      }
  }
  return tags;
}

void Write(const std::string &path, const TagRequest::Tags &tags, const std::string &shownName) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag())
    throw ToolError("cannot add the loudness to \"" + shownName + "\"");
  TagLib::MP4::Tag &tag = *file.tag();
  std::optional<double> gain, peak;
  for (const auto &[key, itemName] : Names) {
    const auto given = tags.find(key);
    if (given == tags.end())
      continue;
    const std::optional<double> value = Number(key, given->second);
    // An invalid value is passed over before anything is removed, so the item already in the file
    // stays.
    if (!value)
      continue;
    if (std::string(key) == "replaygaintrackgain")
      gain = value;
    if (std::string(key) == "replaygaintrackpeak")
      peak = value;
    const std::string name = Prefix + std::string(itemName);
    // setItem replaces only the exact name; an upper-case twin would stay beside the new item with
    // the old value.
    RemoveAnyCase(tag, name);
    tag.setItem(name, TagLib::MP4::Item(TagLib::StringList(TagLib::String(Written(key, *value)))));
  }
  // A track peak given without a gain leaves iTunNORM untouched, while a gain without a peak
  // writes the peak words as zero.
  if (gain) {
    const std::string name = Prefix + std::string("iTunNORM");
    RemoveAnyCase(tag, name);
    tag.setItem(name, TagLib::MP4::Item(
                          TagLib::StringList(TagLib::String(SoundCheck(*gain, peak.value_or(0))))));
  }
  if (!file.save())
    throw ToolError("cannot add the loudness to \"" + shownName + "\"");
}

} // namespace LoudnessItems
