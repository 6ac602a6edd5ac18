/*
 * Keeps idle terminals in a stack that Take and Give move ownership through, and leaves the
 * sleeper's process to sleeper_.
 */
#include "platform/TerminalPool.h"

#include "platform/Terminal.h"

TerminalPool::TerminalPool() = default;

// Members are destroyed after this body, so free_ still holds its terminals here.
TerminalPool::~TerminalPool() { sleeper_.KillGroup(); }

std::unique_ptr<Terminal> TerminalPool::Take() {
  if (free_.empty())
    return nullptr;
  std::unique_ptr<Terminal> terminal = std::move(free_.back());
  free_.pop_back();
  return terminal;
}

void TerminalPool::Give(std::unique_ptr<Terminal> terminal) {
  if (terminal)
    free_.push_back(std::move(terminal));
}

void TerminalPool::StartSleeper(const std::vector<std::string> &argv, Terminal *terminal,
                                const Process::Options &options) {
  sleeper_.Start(argv, terminal, options);
}

void TerminalPool::ReapSleeper() { sleeper_.Running(); }
