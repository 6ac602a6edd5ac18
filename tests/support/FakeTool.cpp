#include "FakeTool.h"

#include "TempDir.h"

#include <filesystem>

std::string FakeToolPath() { return VORLIX_FAKETOOL; }

std::string MakeFakeTool(const std::string &folder, const std::string &name,
                         const std::string &script) {
  const std::string tool = folder + "/" + name;
  // A link, not a copy: the tool finds its script through the name it was started by,
  // and a freshly written executable could be busy when started at once.
  std::filesystem::create_symlink(FakeToolPath(), tool);
  WriteTextFile(tool + ".script", script);
  return tool;
}

std::vector<std::string> ReadFakeArgs(const std::string &file) {
  const std::string text = ReadTextFile(file);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  return args;
}
