#pragma once
// The scripted stand-in for outside tools (see tests/fake/README.md).
#include <string>
#include <vector>

// Path of the built fake tool.
std::string FakeToolPath();

// Links the fake tool into folder under name and writes its script beside it
// (folder/name.script). Returns the tool's full path.
std::string MakeFakeTool(const std::string &folder, const std::string &name,
                         const std::string &script);

// The arguments written by the script command "args0 FILE", in order.
std::vector<std::string> ReadFakeArgs(const std::string &file);
