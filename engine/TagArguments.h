#pragma once
// The tagger's command line, made from the sources' tag sets, and fitted into one program
// start. Linux refuses to start a program with any one argument over MAX_ARG_STRLEN, or with
// arguments and environment together over its share of the stack, and then not one tag or
// chapter would arrive: a -meta: value too long for that is cut, the longest ones first, at
// a UTF-8 character boundary.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

#include "sources/TagSet.h"

// One chapter of the output file: the source it was decoded from and that source's tags.
struct TChapterTags {
  QString Source; // the source file's name, for a note on a value cut
  const TTagSet *Tags = nullptr;
};

// The tagger's command line and, for each value cut to fit it, a note for the user.
struct TTaggerArguments {
  QString CommandLine;
  QStringList CutNotes;
};

// Tagger (the program), Output, the FileTags (none when null) as -meta:Name=value for the
// whole file, then for chapter n of Chapters "-chapter:n", its tags as
// -meta:Name=value in their order and its cover as -cover:file, the values passed as a
// command line carries them (in the ANSI code page, to a NUL) and quoted; the -meta: values
// cut by FitArguments to Room.
// FileTags, when given and not empty, come first, as the whole file's tags and cover.
TTaggerArguments TaggerArguments(const QString &Tagger, const QString &Output,
                                 const std::vector<TChapterTags> &Chapters, std::size_t Room,
                                 const TTagSet *FileTags = nullptr);

// One value cut: the argument's index and its value's length in bytes before and after.
struct TCutValue {
  std::size_t Argument = 0;
  std::size_t From = 0;
  std::size_t To = 0;
};

// The longest argument a program start takes, its NUL not counted.
constexpr std::size_t MaxArgumentBytes = 128 * 1024 - 1;

// Bytes the arguments of a program started now may take, each counted with its NUL and its
// pointer: the system's limit less this process's environment and a margin for what the
// runner adds to it.
std::size_t ArgumentRoom();

// Cuts -meta:Key=Value values of Args until each argument is within MaxArgumentBytes and all
// of them within Room; when even empty values would not fit, only the first step is done.
std::vector<TCutValue> FitArguments(std::vector<std::string> &Args, std::size_t Room);
