#include "update/Http.h"

#include "update/Updatecheck.h"

void THttp::SetUserAgent(const QString &text) { agent = text; }

bool THttp::Fetch(const QString &url) {
  body.clear();
  lines.clear();
  valid = false;
  URL = url;
  client.SetUserAgent(agent.toStdString());
  const std::optional<std::string> answer = client.Get(url.toStdString());
  if (!answer)
    return false;
  body = QString::fromStdString(*answer);
  valid = true;
  lines = SplitLines(body);
  return valid;
}

void THttp::SelectSection(const QString &name) {
  lines = ::SelectSection(SplitLines(body), name);
  section = lines.isEmpty() ? QString() : name;
}

QString THttp::ReadValue(const QString &name) const {
  if (!valid)
    return QStringLiteral("0");
  return ::ReadValue(lines, name);
}

int THttp::CompareVersions(const QString &fileVersion, const QString &productVersion) const {
  return ::CompareVersions(fileVersion, productVersion, ReadValue(QStringLiteral("FileVersion")),
                           ReadValue(QStringLiteral("ProductVersion")));
}

std::int32_t THttp::VersionNumber(const QString &text) { return ::VersionNumber(text); }
