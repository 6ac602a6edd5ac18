/*
 * Takes only the second capture group, so the separator before an option is dropped, and the set
 * merges repeats.
 */
#include "HelpOptions.h"

#include <regex>

std::set<std::string> HelpOptions(const std::string &helpText) {
  std::set<std::string> listed;
  const std::regex option("(^|[ ,])(--?[a-zA-Z][a-z-]*)");
  for (auto it = std::sregex_iterator(helpText.begin(), helpText.end(), option);
       it != std::sregex_iterator(); ++it)
    listed.insert((*it)[2]);
  return listed;
}
