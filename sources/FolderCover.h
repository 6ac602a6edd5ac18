#pragma once
// The picture an album's folder holds as its cover, for sources that carry none in their
// tags: cover, folder or front, as .jpg, .jpeg or .png, in any letter case.
#include <QString>

// The full name of the first such file beside SourceFile (cover before folder before front,
// JPEG before PNG); empty when there is none.
QString FolderCover(const QString &SourceFile);
