/*
 * Turns gapless figures into iTunSMPB text and back, and stores that text in an MP4 file's tags
 * beside the writing program's name. The text is a row of hexadecimal fields, of which the second
 * to fourth carry the values. Unreadable text gives nullopt, while a failed open or save throws.
 */
#include "tools/common/Gapless.h"

#include "tools/common/ToolError.h"

#include <cstdio>
#include <sstream>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

namespace {
const char *const ItemName = "----:com.apple.iTunes:iTunSMPB";
}

std::string Gapless::ToITunSmpb() const {
  char text[160];
  // A Priming of 2112 becomes 00000840, and 44100 Samples become 000000000000AC44.
  std::snprintf(text, sizeof text,
                " 00000000 %08X %08X %016llX 00000000 00000000 00000000 00000000 00000000 00000000 "
                "00000000 00000000",
                Priming, Padding, static_cast<unsigned long long>(Samples));
  return text;
}

std::optional<Gapless> Gapless::FromITunSmpb(const std::string &text) {
  std::istringstream in(text);
  std::string fields[4];
  // Extraction skips the leading space, so fields[0] is the zero field; anything after the fourth
  // is ignored.
  for (auto &field : fields)
    if (!(in >> field))
      return std::nullopt;
  try {
    Gapless g;
    g.Priming = uint32_t(std::stoul(fields[1], nullptr, 16));
    g.Padding = uint32_t(std::stoul(fields[2], nullptr, 16));
    g.Samples = std::stoull(fields[3], nullptr, 16);
    return g;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

void WriteToolItems(const std::string &path, const std::optional<Gapless> &gapless,
                    const std::string &shownName) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid() || !file.tag())
    throw ToolError("cannot add gapless information to \"" + shownName + "\"");
  file.tag()->setItem(
      "\251too",
      TagLib::MP4::Item(TagLib::StringList(TagLib::String("Vorlix " VORLIX_FILE_VERSION))));
  if (gapless)
    file.tag()->setItem(
        ItemName, TagLib::MP4::Item(TagLib::StringList(TagLib::String(gapless->ToITunSmpb()))));
  if (!file.save())
    throw ToolError("cannot add gapless information to \"" + shownName + "\"");
}
