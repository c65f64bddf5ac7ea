#include "platform/numbers.h"

#include <cstdint>

namespace vidrelle {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal values must fit in 32 signed bits after the sign is applied.
// Hexadecimal values are read as 32 unsigned bits, so "$FFFFFFFF" is -1 and
// "$80000000" is -2147483648, the way existing settings files hold negative
// numbers; a "-" then negates the 32-bit pattern with wrap-around ("-$FFFFFFFF" is 1).
bool ParseInt(const std::string& text, int& result) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return false;  // no digits at all

  if (hex) {
    uint32_t value = 0;
    for (; i < n; ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0 || value > 0x0FFFFFFFu) return false;
      value = (value << 4) | uint32_t(digit);
    }
    if (negative) value = 0u - value;
    result = static_cast<int32_t>(value);
    return true;
  }

  // The magnitude may reach 2147483648 for the negative limit.
  const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
  uint64_t value = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + uint64_t(text[i] - '0');
    if (value > limit) return false;
  }
  result = negative ? static_cast<int32_t>(0 - value) : static_cast<int32_t>(value);
  return true;
}

}  // namespace

int ParseInt(const std::string& text) {
  int result = 0;
  if (!ParseInt(text, result)) throw EConvertError("'" + text + "' is not a valid integer value");
  return result;
}

int ParseIntOr(const std::string& text, int fallback) {
  int result = 0;
  return ParseInt(text, result) ? result : fallback;
}

bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

std::optional<int> ParseDecimalDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace vidrelle
