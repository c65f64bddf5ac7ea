// Not g_ascii_string_to_signed: its rules and messages are not the ones users see here.
// Whole-number conversion and the blank test used for widths, settings and input.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vidrelle {

// "'%s' is not a valid integer value"
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Leading spaces and one sign, then decimal digits, or hexadecimal digits after
// "$" or "0x"/"0X"; the value must fit in 32 signed bits. Raises EConvertError.
int ParseInt(const std::string& text);
// As ParseInt, but gives `fallback` instead of raising.
int ParseIntOr(const std::string& text, int fallback);
// Plain decimal digits only, at most 9 of them (no sign, space or hexadecimal):
// what a command line's counts and sizes are written as.
std::optional<int> ParseDecimalDigits(const std::string& text);
// True when the text is empty or only characters with codes up to 32.
bool IsBlank(const std::string& text);

}  // namespace vidrelle
