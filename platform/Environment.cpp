/*
 * Builds the paths of tools from ToolFolder, falling back to the name as given when no file
 * matches.
 */
#include "platform/Environment.h"

QString TEnvironment::ToolDir() const {
  return ToolFolder.isEmpty() || ToolFolder.endsWith(u'/') ? ToolFolder : ToolFolder + u'/';
}

QString TEnvironment::ToolPath(const QString &Name) const {
  const QString folder = ToolDir();
  const QString found = FindFileNoCase(folder, Name);
  return found.isEmpty() ? folder + Name : found;
}
