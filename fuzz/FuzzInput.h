#pragma once
// What every fuzz target needs around the reader it feeds: the input as a file of its own
// (readers that take a file name), or as console rows.
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// One file per process and extension in the temporary folder (fuzz/run.sh points TMPDIR at
// memory), rewritten for every input, so parallel jobs never share one.
inline std::string FuzzFileName(const char *ext) {
  return (std::filesystem::temp_directory_path() /
          ("vorlix-fuzz-" + std::to_string(::getpid()) + ext))
      .string();
}

inline const std::string &WriteFuzzFile(const std::string &name, const std::uint8_t *data,
                                        std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: can't write %s\n", name.c_str());
    std::abort();
  }
  return name;
}

// The input as the runner hands terminal rows to a parser: UTF-8 text, one row per line.
inline QStringList FuzzLines(const std::uint8_t *data, std::size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))
      .split(u'\n');
}

// A failed expectation about a reader's result: reported and stopped like a crash.
#define FUZZ_EXPECT(condition)                                                             \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "fuzz: expectation failed: %s (%s:%d)\n", #condition, __FILE__, \
                   __LINE__);                                                              \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)
