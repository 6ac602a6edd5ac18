#pragma once
// Where a run's outputs go: the job's runs that make them (one combined, one separate, or one
// combined per folder) and each output's path, from the options, the sources' names and, with
// --name, their tags.
#include <QHash>
#include <QString>
#include <vector>

#include "cli/Options.h"
#include "platform/Environment.h"

struct TCliBatch {
  int Mode = 0; // the job's: 0 combined, 1 separate
  std::vector<const TCliSource *> Sources;
  // Combined: the output file. Separate: each source's output; a sheet's tracks share its
  // path, so by the source itself.
  QString Output;
  QHash<const TCliSource *, QString> Outputs;
};

// Env serves the readers of the sources' tags, which --name needs.
std::vector<TCliBatch> PlanBatches(const TCliOptions &Options, const TEnvironment &Env);

// The tags given on the command line, as the job writes them over every output file's.
TTagSet CommandLineTags(const TCliOptions &Options);
