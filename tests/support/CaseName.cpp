/*
 * Works byte by byte, so different texts can share one name.
 */
#include "CaseName.h"

#include <cctype>

std::string CaseName(const std::string &text) {
  std::string name = text;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return name;
}
