// The update check's reading of a fetched version file: lines, the [version] section, its
// values and their version numbers, compared with the program's own.
#include "fuzz/FuzzInput.h"
#include "update/Updatecheck.h"

#include <optional>

namespace {

// VersionNumber gives a number or -1, or raises EConvertError; nothing else escapes.
std::optional<std::int32_t> Number(const QString &text) {
  try {
    return VersionNumber(text);
  } catch (const EConvertError &) {
    return std::nullopt;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString body =
      QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QStringList lines = SplitLines(body);
  for (const QString &line : lines)
    FUZZ_EXPECT(!line.contains(u'\r') && !line.contains(u'\n'));
  const QStringList section = SelectSection(lines, QStringLiteral("version"));
  FUZZ_EXPECT(section.isEmpty() ||
              section[0].compare(QStringLiteral("[version]"), Qt::CaseInsensitive) == 0);
  const QString remoteFile = ReadValue(section, QStringLiteral("FileVersion"));
  const QString remoteProduct = ReadValue(section, QStringLiteral("ProductVersion"));
  (void)Number(body);
  (void)Number(remoteFile);
  try {
    const int result = CompareVersions(QStringLiteral("1.0.0.0"), QStringLiteral("1.0.0.0"),
                                       remoteFile, remoteProduct);
    FUZZ_EXPECT(result >= 0 && result <= 2);
    FUZZ_EXPECT(!UpdateMessage(result, remoteFile).isEmpty());
  } catch (const EConvertError &) {
  }
  // Four small parts pack into their bytes.
  if (size >= 4) {
    const QString text =
        QStringLiteral("%1.%2.%3.%4").arg(data[0]).arg(data[1]).arg(data[2]).arg(data[3]);
    const std::uint32_t packed = std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                                 std::uint32_t(data[2]) << 8 | data[3];
    FUZZ_EXPECT(Number(text) == static_cast<std::int32_t>(packed));
  }
  return 0;
}
