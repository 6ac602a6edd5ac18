#pragma once
// What the program takes from the world around it: where its tools are, how the owner keeps
// its messages flowing while a tool runs, the clock and the settings file. Each main() builds
// one and hands it down; a test builds its own in place of the real one.
#include <QDateTime>
#include <QString>
#include <functional>

#include "platform/Files.h"
#include "platform/Registry.h"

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
};
