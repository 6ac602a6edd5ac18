/*
 * Carries one check from fetch to message; the agent must be set before Fetch, and the section
 * selected before values are read.
 */
#include "update/VersionFileCheck.h"

#include "update/Updatecheck.h"

int CheckVersionFile(THttp &http, const QString &url, const QString &fileVersion,
                     const QString &productVersion, QString &message) {
  message.clear();
  http.SetUserAgent(UpdateUserAgent(fileVersion));
  if (!http.Fetch(url))
    return -1;
  http.SelectSection(QStringLiteral("version"));
  const QString remoteFile = http.ReadValue(QStringLiteral("FileVersion"));
  const int result = http.CompareVersions(fileVersion, productVersion);
  // Set only after the comparison, so message stays empty if that throws.
  message = UpdateMessage(result, remoteFile);
  return result;
}
