#pragma once
// The maker's web site: one host for the download pages, the help document, the product
// page and the version file.
#include <QString>

QString DefaultMakerHost();
// "http://" + host + path (path with its leading '/', query included).
QString MakerUrl(const QString &host, const QString &path);
