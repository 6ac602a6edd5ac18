#pragma once
// Standard input as a source and standard output as the output: the job works on files, so
// the input is kept in a temporary file first and the output is made in one and sent once
// complete.
#include <QByteArray>
#include <QString>

// The extension of the source kind whose file starts with Head (".wav", ".w64", ".flac",
// ".ape", ".mp3"); empty for none.
QString KindOfContent(const QByteArray &Head);

// Standard input written whole to Folder (with its trailing '/') as "stdin" with its kind's
// extension; the file's path, or empty with Error.
QString KeepStandardInput(const QString &Folder, QString &Error);

// File written whole to standard output; false, with Error, when it could not be.
bool SendToStandardOutput(const QString &File, QString &Error);
