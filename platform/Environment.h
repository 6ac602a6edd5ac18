#pragma once
// What the program takes from the world around it: where its tools are, how the owner keeps
// its messages flowing while a tool runs, the clock, the settings file and the terminals its
// tools run in. Each main() builds one and hands it down by reference; a test builds its own
// in place of the real one.
#include <QDateTime>
#include <QString>
#include <functional>

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/TerminalPool.h"

using TClock = std::function<QDateTime()>;

struct TEnvironment {
  // The folder the tools are looked for in; the program's folder.
  QString ToolFolder = ProgramFolder();
  // The owner's message pump, called while a tool runs; empty means none.
  std::function<void()> ProcessMessages;
  TClock Clock = [] { return QDateTime::currentDateTime(); };
  QString SettingsFile = SettingsFilePath();

  // ToolFolder with a trailing '/' (empty stays empty).
  QString ToolDir() const;
  // Full name of a tool in ToolDir(), matched without regard to letter case; when there is
  // no such file, ToolDir() + Name (which then does not exist).
  QString ToolPath(const QString &Name) const;
  void Pump() const {
    if (ProcessMessages)
      ProcessMessages();
  }
  // The terminals lent to the tools this environment runs. Runners hold the environment as
  // const, as they hold its clock; taking and giving back terminals changes none of what it
  // says about the world.
  TerminalPool &Terminals() const { return terminals_; }

private:
  // One owner for these, so an environment is handed down by reference and never copied.
  mutable TerminalPool terminals_;
};
