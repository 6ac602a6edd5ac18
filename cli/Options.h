#pragma once
// What the user asked vorlix-cli for, taken from its arguments.
#include <QString>
#include <QStringList>

#include "engine/Rates.h"

struct TCliOptions {
  int Mode = 0;   // 0 combined, 1 separate
  QString Output; // -o: combined the output file, separate the output folder; empty: default
  QString EncoderOptions = ConstantBitrateOptions(ConstantBitrateTexts()[DefaultBitrateIndex]);
  QString OutputExt; // empty: from -o's extension, else ".mp4"
  bool VerifyOnly = false;
  bool TitleFromName = true;
  bool Help = false;
  QStringList Files;    // the sources in order, folders expanded one level deep
  QStringList Warnings; // notes for the user that do not stop the run
};

// Fills Options from the arguments (without the program name). False on a usage error,
// with Error saying what is wrong.
bool ParseCliOptions(const QStringList &Args, TCliOptions &Options, QString &Error);

QString CliUsage();
