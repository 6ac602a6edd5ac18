#include "app/Maker.h"

#include "update/Updatecheck.h"

// The maker's real host goes here; a reserved name until it is known, so that no stranger's
// site is ever asked.
QString DefaultMakerHost() { return QStringLiteral("www.quendal.example"); }

QString MakerUrl(const QString &host, const QString &path) { return SiteUrl(host, path); }
