// The settings-file reader on a whole file, read as the window reads its settings; then one
// write, after which every value read before must read the same (a write loses nothing).
#include "fuzz/FuzzInput.h"
#include "platform/Registry.h"

#include <optional>
#include <vector>

namespace {

const char *const Names[] = {"verify",  "update", "nametitle", "hints", "rate",   "filterindex",
                             "top",     "left",   "ratebtn",   "ontop", "exitod", "juliancount",
                             "quality", "free",   "csindex",   "",      "Verify"};

struct TSeen {
  TRegDataType Type;
  std::optional<std::int32_t> Number;
  std::optional<QString> Text;
};

std::vector<TSeen> ReadAll(TRegistry &reg) {
  std::vector<TSeen> seen;
  for (const char *name : Names) {
    const QString n = QString::fromLatin1(name);
    seen.push_back({reg.ValueExists(n) ? reg.GetDataType(n) : TRegDataType::rdUnknown,
                    reg.ReadInteger(n), reg.ReadString(n)});
  }
  return seen;
}

bool operator==(const TSeen &a, const TSeen &b) {
  return a.Type == b.Type && a.Number == b.Number && a.Text == b.Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string name = FuzzFileName(".reg");
  const QString file = QString::fromStdString(WriteFuzzFile(name, data, size));
  const QString key = QStringLiteral("\\software\\Quendal\\VorlixC");
  TRegistry reg(file);
  if (!reg.OpenKey(key, false))
    return 0;
  const std::vector<TSeen> before = ReadAll(reg);
  try {
    reg.WriteInteger(QStringLiteral("fuzzprobe"), 7);
  } catch (const ERegistryException &) {
    return 0; // a file we must not replace
  }
  TRegistry again(file);
  FUZZ_EXPECT(again.OpenKey(key, false));
  FUZZ_EXPECT(again.ReadInteger(QStringLiteral("fuzzprobe")) == 7);
  FUZZ_EXPECT(ReadAll(again) == before);
  return 0;
}
