#include "app/Maker.h"

namespace {
QString &HostOverride() {
  static QString host;
  return host;
}
} // namespace

// The maker's real host goes here; a reserved name until it is known, so that no stranger's
// site is ever asked.
QString MakerHost() {
  return HostOverride().isEmpty() ? QStringLiteral("www.quendal.example") : HostOverride();
}

void SetMakerHostForTests(const QString &host) { HostOverride() = host; }

QString MakerUrl(const QString &path) { return QStringLiteral("http://") + MakerHost() + path; }
