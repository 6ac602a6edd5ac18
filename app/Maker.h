#pragma once
// The maker's web site: one host for the download pages, the help document, the product
// page and the version file.
#include <QString>

QString MakerHost();
// Tests point the program at a server of their own; an empty host restores the maker's.
void SetMakerHostForTests(const QString &host);
// "http://" + host + path (path with its leading '/', query included).
QString MakerUrl(const QString &path);
