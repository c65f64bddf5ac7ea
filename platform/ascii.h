// ASCII text helpers: case folding of the letters only, as names in settings
// files and page properties are compared (other bytes, UTF-8 included, stay as
// they are), and trimming of blanks.
#pragma once

#include <string>
#include <string_view>

namespace vidrelle {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

// `text` without the leading and trailing characters found in `blanks`.
inline std::string Trim(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(blanks) - begin + 1));
}

}  // namespace vidrelle
