#pragma once
// One environment variable set for the life of the object, then put back as it was (or
// removed again): a test points TMPDIR at a folder of its own without leaking it to the next.
#include <optional>
#include <string>

class ScopedEnv {
public:
  ScopedEnv(const std::string &name, const std::string &value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};
