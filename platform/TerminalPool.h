#pragma once
// One environment's terminals that no tool uses now, and the sleeper that lends the first of
// them its first process. A tool at work takes a terminal and gives it back when it has ended,
// so tools one after another all run in the first one and tools side by side each have one of
// their own.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"

class Terminal;

class TerminalPool {
public:
  TerminalPool();
  // The sleeper is killed if it still runs and reaped, before the terminals close: it holds
  // one of them.
  ~TerminalPool();
  TerminalPool(const TerminalPool &) = delete;
  TerminalPool &operator=(const TerminalPool &) = delete;

  // The terminal given back last, or null when none is free.
  std::unique_ptr<Terminal> Take();
  // A terminal lent out comes back here once its tool has ended.
  void Give(std::unique_ptr<Terminal> terminal);

  // True for the first caller only: the sleeper is tried once a pool, however many runners
  // take its terminals, and whether or not it could be started.
  bool TakeSleeperTurn() { return !std::exchange(sleeperTried_, true); }
  // Starts the sleeper on terminal, one that comes back to this pool and so lives as long as
  // the sleeper. Nothing waits for it, and a sleeper that can't start is not reported.
  void StartSleeper(const std::vector<std::string> &argv, Terminal *terminal,
                    const Process::Options &options);
  // Reaps the sleeper once it has ended by itself, so it never lingers as a zombie.
  void ReapSleeper();

private:
  std::vector<std::unique_ptr<Terminal>> free_;
  Process sleeper_;
  bool sleeperTried_ = false;
};
