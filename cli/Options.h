#pragma once
// What the user asked vorlix-cli for, taken from its arguments.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/Rates.h"
#include "sources/TagSet.h"
#include "engine/SampleRates.h"

// A source to convert, found in the arguments or in a folder they name.
struct TCliSource {
  QString Path;      // absolute
  QString Root;      // the named folder it was found in, or its own folder; with a trailing '/'
  QString SubFolder; // its folder below Root, with a trailing '/' (empty when directly in it)
  bool FromStdin = false; // "-": Path is set once standard input is kept in a file
  int Track = 0;          // a track of the cue sheet Path is or carries; 0 the whole file
};

// A file named or found that will not be converted, and why.
struct TCliRefusal {
  std::string Name; // as the system spells it: the bytes may be no valid text
  QString Reason;
};

struct TCliOptions {
  int Mode = 0;   // 0 combined, 1 separate
  QString Output; // -o: combined the output file, separate the output folder; empty: default
  bool OutputIsFolder = false; // -o ends in '/' (or separate mode): a folder, made when missing
  QString EncoderOptions = ConstantBitrateOptions(ConstantBitrateTexts()[DefaultBitrateIndex]);
  QString OutputExt; // settled by the parser: from --type, else -o's known type, else ".mp4"
  bool VerifyOnly = false;
  bool TitleFromName = true;
  bool AllowShort = false; // --allow-short: an MP3 found cut short converts with a warning
  bool Recursive = false;
  bool Cue = true;       // a FLAC or APE file that carries a cue sheet converts as its tracks
  int TempLimitMiB = 0;  // --temp-limit: of the temporary folder at once; 0 the job's default
  int Jobs = 0;          // --jobs: tools at work at once; 0 as many as there are cores to run on
  bool Quiet = false;    // errors and results only
  bool Verbose = false;  // the tools' rows and the tags too
  bool Progress = false; // progress lines also where no terminal rewrites them
  bool SkipExisting = false; // an output that exists is left alone, the sources skipped
  bool Overwrite = false;    // an output that exists is replaced once the new one is whole
  QString NameTemplate;      // --name: the outputs' paths below the output folder, from tags
  bool PerFolder = false;    // one combined file for each folder that holds sources
  std::vector<TTag> Tags;    // --title and the others, by the tagger's names, over the sources'
  QString Cover;             // --cover: a JPEG or PNG file, absolute
  bool ToStdout = false;     // -o -: the finished file goes to standard output
  bool Help = false;
  bool Version = false;

  TSampleRate SampleRate = TSampleRate::Auto; // --rate
  bool ReplayGain = false; // --replaygain: measure the loudness where the sources give none
  int CoverMax = 0;        // --cover-max: pixels on a cover's longer side; 0 keeps every cover

  std::vector<TCliSource> Files; // in order; folders expanded in name order
  std::vector<TCliRefusal> Refused;
  std::vector<std::string> Warnings; // notes for the user that do not stop the run, as bytes
};

// Fills Options from the arguments (without the program name), as the system gave them.
// False on a usage error, with Error saying what is wrong.
bool ParseCliOptions(const std::vector<std::string> &Args, TCliOptions &Options, QString &Error);

QString CliUsage();

// The output types: ".mp4", ".m4a", ".m4r" and ".m4b".
bool IsOutputExt(const QString &Ext);
