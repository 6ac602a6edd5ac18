/*
 * Fetches a text over HTTP and keeps it split into lines, from which version values are read by
 * name, either from the whole text or from one selected section.
 */
#include "update/Http.h"

#include "update/Updatecheck.h"

void THttp::SetUserAgent(const QString &text) { agent_ = text; }

bool THttp::Fetch(const QString &url) {
  // Cleared first, so a failed fetch leaves nothing of the previous answer.
  body_.clear();
  lines_.clear();
  valid_ = false;
  url_ = url;
  client_.SetUserAgent(agent_.toStdString());
  const std::optional<std::string> answer = client_.Get(url.toStdString());
  if (!answer)
    return false;
  body_ = QString::fromStdString(*answer);
  valid_ = true;
  lines_ = SplitLines(body_);
  return valid_;
}

void THttp::SelectSection(const QString &name) {
  // Starts again from the whole body, so sections can be selected one after another in any order.
  lines_ = ::SelectSection(SplitLines(body_), name);
  section_ = lines_.isEmpty() ? QString() : name;
}

QString THttp::ReadValue(const QString &name) const {
  if (!valid_)
    return QStringLiteral("0");
  return ::ReadValue(lines_, name);
}

int THttp::CompareVersions(const QString &fileVersion, const QString &productVersion) const {
  return ::CompareVersions(fileVersion, productVersion, ReadValue(QStringLiteral("FileVersion")),
                           ReadValue(QStringLiteral("ProductVersion")));
}

std::int32_t THttp::VersionNumber(const QString &text) { return ::VersionNumber(text); }
