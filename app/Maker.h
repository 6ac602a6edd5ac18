#pragma once
// The maker's web site: one host for the download pages, the help document, the product
// page and the version file.
#include <QString>

QString DefaultMakerHost();
// "https://" + host + path (path with its leading '/', query included); a host given with a
// scheme of its own keeps it.
QString MakerUrl(const QString &host, const QString &path);
