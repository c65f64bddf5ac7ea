/*
 * Filters locale names, rewrites them as language tags in the order given, and falls back to
 * English so that the list is never empty.
 */
#include "browser/languages.h"

#include <algorithm>

namespace vidrelle::browser {

std::vector<std::string> PreferredLanguages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (std::string name : locale_names) {
    // Encodings and modifiers say nothing of the language.
    if (name.empty() || name.find_first_of(".@") != std::string::npos) continue;
    if (name == "C" || name == "POSIX") continue;
    std::replace(name.begin(), name.end(), '_', '-');
    // Compared after the replacement, so "pt_BR" and "pt-BR" count as one, at the place of the
    // first.
    if (std::find(languages.begin(), languages.end(), name) == languages.end()) {
      languages.push_back(name);
    }
  }
  if (languages.empty()) languages = {"en-US", "en"};
  return languages;
}

}  // namespace vidrelle::browser
