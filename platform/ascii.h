// Case folding of ASCII letters only, as names in settings files and page
// properties are compared: other bytes, UTF-8 included, stay as they are.
#pragma once

#include <string>

namespace vidrelle {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

}  // namespace vidrelle
